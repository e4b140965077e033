#!/usr/bin/python3
"""Fills corpus/archive/ (run from this directory): small folders packed by zqpack, stored
unscrambled (the fuzz target scrambles an input that starts with the plain magic "ZQ").

Run: /usr/bin/python3 make_archive_corpus.py PATH/TO/zqpack"""
import os
import shutil
import subprocess
import sys
import tempfile

OUT = 'corpus/archive'


def pack(zqpack, folder):
    subprocess.run([zqpack, folder], check=True, stdout=subprocess.DEVNULL)
    with open(folder + '.ZQR', 'rb') as f:
        return bytearray(f.read())


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    zqpack = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    try:
        # The key: an empty folder's archive is all known bytes: the header and one root record.
        os.makedirs(os.path.join(work, 'empty'))
        scrambled = pack(zqpack, os.path.join(work, 'empty'))
        plain = (b'ZQ' + (3).to_bytes(2, 'little') + (16).to_bytes(4, 'little') + (24).to_bytes(4, 'little')
                 + (24).to_bytes(4, 'little') + bytes(8) + b'\xff' * 8 + bytes(8))
        key = bytes(a ^ b for a, b in zip(scrambled[:12], plain[:12]))
        assert bytes(a ^ key[i % 12] for i, a in enumerate(scrambled)) == plain

        trees = {
            'empty': {},
            'stored_and_packed': {'noise.bin': os.urandom(200), 'run.txt': b'abcabcabc' * 40 + b'\xf0' * 30},
            'nested': {'Sub/Deeper/leaf.bmp': b'BM' + bytes(300), 'Sub/\u65e5\u672c.txt': b'x' * 50,
                       'zero.dat': b'', 'AB': b'1', 'BA': b'2', 'Other/x': b'near' * 30},
        }
        os.makedirs(OUT, exist_ok=True)
        for name, files in trees.items():
            folder = os.path.join(work, name)
            os.makedirs(folder, exist_ok=True)
            for path, data in files.items():
                write(os.path.join(folder, path), data)
            data = pack(zqpack, folder)
            with open(os.path.join(OUT, name + '.zqr'), 'wb') as f:
                f.write(bytes(a ^ key[i % 12] for i, a in enumerate(data)))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
