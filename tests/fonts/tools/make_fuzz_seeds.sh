#!/usr/bin/env bash
# Writes the font_bytes fuzz target's seeds: the odd test fonts of
# make_fixtures.py (a three-member collection stands in for the 300-member
# one) and hb-subset cuts of Debian's fonts, each a few kilobytes, keeping
# the layout tables the shaper and the caret reader walk.
#   tests/fonts/tools/make_fuzz_seeds.sh    (run from anywhere; rewrites the seeds)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seeds="$here/../fuzz/font_bytes/seeds"
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$here/make_fixtures.py" "$work"
for f in variable.ttf win-ascent-zero.ttf tall-win.ttf wide-underline.ttf carets.ttf carets-sparse.ttf \
         bitmap-only.ttf wingdings.ttf names-no-english.ttf; do
  cp "$work/$f" "$seeds/fixture-$f"
done
"$python" - "$work" "$seeds/fixture-collection-3.ttc" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
work, out = sys.argv[1:]
ttc = TTCollection()
ttc.fonts = [TTFont(f"{work}/{name}") for name in ("variable.ttf", "carets.ttf", "wingdings.ttf")]
ttc.save(out)
PY

fonts=/usr/share/fonts
cut() {  # cut NAME FONT TEXT
  hb-subset --layout-features='*' --name-IDs='*' --output-file="$seeds/$1" "$2" --text="$3"
}
cut dejavu-latin.ttf "$fonts/truetype/dejavu/DejaVuSans.ttf" "Affix fifl AV To. 0123 éü"
cut liberation-latin.ttf "$fonts/truetype/liberation2/LiberationSans-Bold.ttf" "AVATAR office Wq"
cut carlito-latin.ttf "$fonts/truetype/crosextra/Carlito-Italic.ttf" "ffi ffl fj Th 1/2"
cut inter-cff.otf "$fonts/opentype/inter/Inter-Regular.otf" "Inter ffi → 1/2 0x"
cut noto-arabic.ttf "$fonts/truetype/noto/NotoSansArabic-Regular.ttf" "العربية لا ١٢٣"
cut noto-hebrew.ttf "$fonts/truetype/noto/NotoSansHebrew-Regular.ttf" "עִבְרִית שָׁלוֹם"
cut noto-devanagari.ttf "$fonts/truetype/noto/NotoSansDevanagari-Regular.ttf" "देवनागरी क्षत्रिय"
cut noto-thai.ttf "$fonts/truetype/noto/NotoSansThai-Regular.ttf" "ภาษาไทย กำ"
cut noto-symbols2.ttf "$fonts/truetype/noto/NotoSansSymbols2-Regular.ttf" "★☆⬛"
cut noto-emoji-cbdt.ttf "$fonts/truetype/noto/NotoColorEmoji.ttf" "😀"
ls -l "$seeds"
