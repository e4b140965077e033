#!/bin/sh
# Writes the DXT DDS fixtures of the graph tests (run from this directory) with ImageMagick, as a
# program's artist would make them: red pictures with a blue top-left corner, half transparent in
# the DXT5 one. DXT1 at an odd size without mip levels; DXT5 with its whole mip chain.
set -e
convert -size 13x7 xc:red -fill blue -draw "rectangle 0,0 5,3" \
    -define dds:compression=dxt1 -define dds:mipmaps=0 dxt1_13x7.dds
convert -size 16x8 xc:red -alpha on \( -size 8x4 xc:'rgba(0,0,255,0.5)' \) -compose copy -composite \
    -define dds:compression=dxt5 dxt5_16x8_mips.dds
