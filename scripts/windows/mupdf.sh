#!/usr/bin/env bash
# MuPDF for Windows, static, from Debian's source packages: Debian's MuPDF source has its
# bundled libraries removed, so the Debian sources of each are put back in its thirdparty/
# folder and MuPDF's own Makefile cross-builds them (OS=mingw64-cross). libjpeg-turbo is built
# with its own CMake. Installs include/, lib/ (libmupdf.a, libmupdf-third.a, libjpeg.a) and
# lib/pkgconfig/mupdf.pc into PREFIX.
#   scripts/windows/mupdf.sh PREFIX      build and install
#   scripts/windows/mupdf.sh --version   print the version
set -euo pipefail
VERSION=1.21.1
[ "${1:-}" = --version ] && { echo "$VERSION"; exit 0; }
PREFIX=${1:?usage: mupdf.sh PREFIX}
. "$(dirname "$0")/common.sh"

# The versions the archive here has (some newer security uploads are missing from it).
MUPDF=1.21.1+ds2-1+deb12u1
declare -A LIBRARIES=(
    [freetype]=freetype=2.12.1+dfsg-5+deb12u4
    [harfbuzz]=harfbuzz=6.0.0+dfsg-3
    [jbig2dec]=jbig2dec=0.19-3
    [openjpeg]=openjpeg2=2.5.0-2+deb12u3
    [mujs]=mujs=1.3.2-1
    [zlib]=zlib=1:1.2.13.dfsg-1
)
JPEG=1:2.1.5-2

WORK="$CACHE/build/mupdf"
rm -rf "$WORK"
mkdir -p "$WORK" "$PREFIX"/{include,lib/pkgconfig}

step "libjpeg-turbo (its own CMake, static, no SIMD)"
jpeg_src="$(fetch_source libjpeg-turbo "$JPEG")"
cmake -S "$jpeg_src" -B "$WORK/jpeg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DWITH_SIMD=0 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0
ninja -C "$WORK/jpeg" -j"$JOBS" jpeg-static
cp "$WORK/jpeg/libjpeg.a" "$PREFIX/lib/"
cp "$WORK/jpeg/jconfig.h" "$jpeg_src"/{jpeglib.h,jerror.h,jmorecfg.h} "$PREFIX/include/"

step "MuPDF's tree with the Debian sources of its libraries in thirdparty/"
MU="$WORK/mupdf"
cp -a "$(fetch_source mupdf "$MUPDF")" "$MU"
for dir in "${!LIBRARIES[@]}"; do
    package=${LIBRARIES[$dir]}
    cp -a "$(fetch_source "${package%%=*}" "${package#*=}")" "$MU/thirdparty/$dir"
done
# openjpeg's two headers that its CMake would generate.
openjp2="$MU/thirdparty/openjpeg/src/lib/openjp2"
printf '#define OPJ_HAVE_STDINT_H 1\n#define OPJ_VERSION_MAJOR 2\n#define OPJ_VERSION_MINOR 5\n#define OPJ_VERSION_BUILD 0\n' \
    >"$openjp2/opj_config.h"
printf '#define OPJ_HAVE_INTTYPES_H 1\n#define OPJ_PACKAGE_VERSION "2.5.0"\n#define OPJ_HAVE__ALIGNED_MALLOC\n' \
    >"$openjp2/opj_config_private.h"
# The HTML5 parser (gumbo) is not in the archive here, and PDF input never uses it: the one
# file that calls it gets a stand-in that reports it missing.
python3 - "$MU/source/fitz/xml.c" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace('#include <gumbo.h>\n', '#ifndef FZ_NO_GUMBO\n#include <gumbo.h>\n#endif\n', 1)
start, end = text.index('struct mem_gumbo {'), text.index('fz_xml *fz_xml_find_dfs(')
stand_in = ('#else\nfz_xml *\nfz_parse_xml_from_html5(fz_context *ctx, fz_buffer *buf)\n{\n'
            '\tfz_throw(ctx, FZ_ERROR_GENERIC, "HTML5 parser (gumbo) not built in");\n}\n#endif\n\n')
text = text[:start] + '#ifndef FZ_NO_GUMBO\n' + text[start:end] + stand_in + text[end:]
open(path, 'w').write(text)
PY
# File names reach Windows through fz_wchar_from_utf8, which puts U+FFFD in place of every
# character beyond U+FFFF (an emoji, rarer CJK): the file opened or written would be another
# one. Give those characters their UTF-16 surrogate pairs (two units for four bytes of UTF-8,
# so the buffer is large enough).
python3 - "$MU/source/fitz/time.c" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
old = """\t\tif (c >= 0x10000)
\t\t\tc = FZ_REPLACEMENT_CHARACTER;
\t\t*d++ = c;"""
new = """\t\tif (c >= 0x10000 && c <= 0x10FFFF) {
\t\t\tc -= 0x10000;
\t\t\t*d++ = 0xD800 + (c >> 10);
\t\t\t*d++ = 0xDC00 + (c & 0x3FF);
\t\t\tcontinue;
\t\t}
\t\tif (c >= 0x10000)
\t\t\tc = FZ_REPLACEMENT_CHARACTER;
\t\t*d++ = c;"""
if old not in text:
    sys.exit("fz_wchar_from_utf8 is not as expected")
open(path, 'w').write(text.replace(old, new, 1))
PY
# The base-14 fonts as Debian makes them: the URW fonts converted to CFF with afdko's tx.
(
    cd "$MU/resources/fonts/urw"
    mkdir -p input
    for f in /usr/share/fonts/type1/urw-base35/*; do ln -sf "$f" "input/$(basename "$f")"; done
    mv input/D050000L.afm input/Dingbats.afm
    mv input/D050000L.t1 input/Dingbats.t1
    PATH="$PATH:/usr/libexec/afdko" bash tocff.sh
    mv D050000L.cff Dingbats.cff
)

step "MuPDF (generate, then libmupdf.a and libmupdf-third.a)"
MAKE_ARGS=(
    OS=mingw64-cross build=release
    CC="$MINGW-gcc-posix" CXX="$MINGW-g++-posix" LD="$MINGW-gcc-posix" AR="$MINGW-ar"
    WINDRES="$MINGW-windres"
    HAVE_X11=no HAVE_GLUT=no HAVE_CURL=no HAVE_LIBCRYPTO=no HAVE_PTHREAD=no HAVE_OBJCOPY=no
    # TOFU: the base-14 fonts only, no Noto or CJK fallback fonts; ICC off as in Debian's
    # own build; the HTML5 parser out (above).
    "XCFLAGS=-DTOFU -DTOFU_CJK -DFZ_ENABLE_ICC=0 -DFZ_NO_GUMBO"
    USE_SYSTEM_GUMBO=yes SYS_GUMBO_CFLAGS= SYS_GUMBO_LIBS=
    USE_SYSTEM_LCMS2=yes SYS_LCMS2_CFLAGS= SYS_LCMS2_LIBS=
    # MuPDF's own file list is for IJG libjpeg 9; Debian has libjpeg-turbo, built above.
    USE_SYSTEM_LIBJPEG=yes "SYS_LIBJPEG_CFLAGS=-I$PREFIX/include" "SYS_LIBJPEG_LIBS=-L$PREFIX/lib -ljpeg"
    # harfbuzz 6 (Debian's) instead of MuPDF's file list for 5.x: its one-file amalgamation.
    HARFBUZZ_SRC=thirdparty/harfbuzz/src/harfbuzz.cc
    # jbig2.h defines inline as nothing, which turns mingw-w64's inline C library functions
    # (llabs, _Exit, ...) into duplicate definitions: keep inline a macro of itself.
    'JBIG2DEC_BUILD_CFLAGS=-Iinclude -DHAVE_STDINT_H -DJBIG_EXTERNAL_MEMENTO_H=\"mupdf/memento.h\" -Dinline=inline'
)
mkdir -p "$MU/source/pdf/cmaps"
make -C "$MU" "${MAKE_ARGS[@]}" generate
make -C "$MU" -j"$JOBS" "${MAKE_ARGS[@]}" libs

cp -a "$MU/include/mupdf" "$PREFIX/include/"
cp "$MU/build/mingw64-cross/release/"{libmupdf.a,libmupdf-third.a} "$PREFIX/lib/"
cat >"$PREFIX/lib/pkgconfig/mupdf.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: mupdf
Description: MuPDF $VERSION (Debian source $MUPDF), static, for $MINGW
Version: $VERSION
Libs: -L\${libdir} -lmupdf
Libs.private: -lmupdf-third -ljpeg
Cflags: -I\${includedir}
PC
rm -rf "$WORK"
