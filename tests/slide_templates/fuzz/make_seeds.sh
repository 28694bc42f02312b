#!/bin/sh
# Writes the seeds of the template_theme fuzz target, each behind the byte
# that chooses its reader (0: a .pptx, 1: a theme part's text): a deck
# LibreOffice makes of one of its presentation templates, the smallest deck
# of the shared corpus with a theme1.xml, and the theme parts of both.
#
#   sh tests/slide_templates/fuzz/make_seeds.sh /path/to/shared/corpus
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=${1:?the shared corpus folder}
seeds="$here/theme/seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$seeds"
soffice "-env:UserInstallation=file://$work/profile" --headless --convert-to pptx --outdir "$work" \
    /usr/lib/libreoffice/share/template/common/presnt/DNA.otp >/dev/null 2>&1
smallest=$(for deck in $(ls -S "$corpus"/pptx/*.pptx | tac); do
    if unzip -p "$deck" ppt/theme/theme1.xml >/dev/null 2>&1; then echo "$deck"; break; fi
done)
for deck in "$work/DNA.pptx" "$smallest"; do
    name=$(basename "$deck" .pptx)
    { printf '\000'; cat "$deck"; } >"$seeds/$name.pptx.seed"
    { printf '\001'; unzip -p "$deck" ppt/theme/theme1.xml; } >"$seeds/$name.theme.seed"
done
