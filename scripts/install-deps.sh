#!/usr/bin/env bash
# Installs the Debian packages that building and testing Hub needs.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed once, only when something has to be installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache mold
  # the allocator quenda links: jemalloc, whose background thread hands freed
  # memory back to the system (src/main/allocator.h)
  libjemalloc-dev
  # run time, networking, JSON, formatting
  libboost1.81-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev
  # the desktop's credential store (Secret Service), international domain names in links
  libsecret-1-dev libidn2-dev
  # compression and archives (libzip reads and writes .pptx packages)
  zlib1g-dev libbrotli-dev libzip-dev libpng-dev
  # Unicode case folding and character counts in the agents' argument checks
  libicu-dev
  # the organisation's connector allow-list patterns
  libre2-dev
  # tests and benchmarks, and the command-line tools tests check our output with
  libgtest-dev libgmock-dev libbenchmark-dev brotli openssl minisign pngcheck
  # the browser and the desktop keyring that the sign-in and session tests talk to
  curl dbus-daemon gnome-keyring
  # reading back what the connectors keep in the desktop keyring
  libsecret-tools
  # reading the doctor's JSON in tests; the peers that check the agents' tool
  # catalog: a CommonMark parser for the recipe guide, Python's Levenshtein
  # distance for the did-you-mean suggestions, xmllint for SVG and XML output
  jq cmark python3-levenshtein libxml2-utils
  # what checks the .pptx files we write: zip's own tools, LibreOffice opening
  # them headless, pdfinfo counting the pages it made of them; clang's
  # libFuzzer for the readers of outside files (scripts/fuzz.sh)
  zip unzip libreoffice-impress-nogui poppler-utils clang-14 libclang-rt-14-dev
  # the editors' saves: LibreOffice's writer and spreadsheet (the -nogui
  # builds, which live beside impress-nogui) and Python's .docx and .xlsx
  # readers check the documents and workbooks we write
  libreoffice-writer-nogui libreoffice-calc-nogui python3-docx python3-openpyxl
  # numpy scores slide pictures against LibreOffice's by structural similarity
  python3-numpy
  # font names read with FreeType; the fonts and fontconfig's fc-list that
  # the document-font tests and benchmark compare with
  libfreetype-dev fontconfig fonts-liberation fonts-crosextra-carlito fonts-noto-core
  # the slide-editor tool draws preset shapes to PNG and SVG with Cairo (never
  # the engine's libraries), and the preset benchmark fills beside it
  libcairo2-dev
  # the geometry benchmark sets warped text beside HarfBuzz drawing DejaVu Sans glyphs
  libharfbuzz-dev fonts-dejavu-core
  # the presentation reader's XML benchmark reads the same parts with libxml2;
  # the Docs head parses a document's HTML export with its HTML parser
  libxml2-dev
  # the engine's font library: the font families it matches and falls back to,
  # fonttools (ttx, fontBuilder) to make the odd test fonts, rename the
  # compiled-in face and read the names and metrics tests compare with,
  # hb-shape and the Unicode data files the shaping and text tests check against
  fonts-liberation2 fonts-crosextra-caladea fonts-inter fonts-open-sans
  fonttools python3-fonttools libharfbuzz-bin unicode-data
  # the colour emoji the text falls back to (bitmap strikes, drawn through
  # FreeType) and the emoji tests compare with
  fonts-noto-color-emoji
  # the text layout's ideographic cases
  fonts-ipafont-gothic
  # the metafile tests' peers: libwmf's wmf2gd (with the fonts it needs) draws
  # WMF, ImageMagick writes the bitmaps the DIB decoder is checked against
  libwmf-bin fonts-urw-base35 imagemagick
  # the engine's picture decoder: JPEG, GIF, TIFF and WebP (PNG is above)
  libturbojpeg0-dev libgif-dev libtiff-dev libwebp-dev
  # djpeg decodes the JPEGs whose PNG conversions for Google are compared with it
  libjpeg-turbo-progs
)
# Node.js runs the official MCP client against the adapter (tests/node). A
# node that came from elsewhere is used as it is.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

# The Node test's own packages, from its lock file, when they are missing or
# older than the lock file.
install_node_modules() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/node"
  # A linked node_modules belongs to another checkout: npm ci would empty
  # that checkout's folder through the link.
  if [[ -L "$dir/node_modules" ]]; then
    echo "install-deps: tests/node/node_modules is a link to $(readlink -f "$dir/node_modules"); left as it is"
    return 0
  fi
  if [[ ! -d "$dir/node_modules" || "$dir/package-lock.json" -nt "$dir/node_modules" ]]; then
    echo "install-deps: npm ci in tests/node"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
}

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#PACKAGES[@]} packages are present"
  install_node_modules
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_node_modules
