"""Checks that every C snippet of the guide builds as shown.

A snippet holding `int main(` is a whole program: it is compiled with -Wall -Wextra -Werror against
the public header and linked with the library. Any other snippet must appear, line for line
(indentation aside), in one of the examples, which the build compiles with the same warnings.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

SNIPPET = re.compile(r"^```c\n(.*?)^```", re.S | re.M)


def significant_lines(text):
    return [line.strip() for line in text.splitlines() if line.strip()]


def contains(haystack, needle):
    return any(haystack[i:i + len(needle)] == needle for i in range(len(haystack) - len(needle) + 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guide", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--library", required=True)
    args = parser.parse_args()

    snippets = SNIPPET.findall(open(args.guide, encoding="utf-8").read())
    examples = {path: significant_lines(open(path, encoding="utf-8").read())
                for path in sorted(glob.glob(os.path.join(args.examples, "*.c")))}
    passed = failed = 0
    for number, snippet in enumerate(snippets, 1):
        head = snippet.strip().splitlines()[0]
        if "int main(" in snippet:
            with tempfile.TemporaryDirectory() as scratch:
                source = os.path.join(scratch, "program.c")
                open(source, "w", encoding="utf-8").write(snippet)
                build = subprocess.run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", args.include, source,
                                        "-o", os.path.join(scratch, "program"), args.library],
                                       capture_output=True, text=True)
            ok, why = build.returncode == 0, build.stderr
        else:
            ok = any(contains(lines, significant_lines(snippet)) for lines in examples.values())
            why = "not found in any example"
        if ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL snippet {number} ({head}): {why}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
