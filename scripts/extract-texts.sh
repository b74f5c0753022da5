#!/usr/bin/env bash
# Writes the template of every text marked for translation (sitedock.pot) from
# the sources given below SRC: the window, the command-line client and the
# layers whose texts they show.
set -euo pipefail
src=${1:?usage: extract-texts.sh SRC OUT.pot}
out=${2:?usage: extract-texts.sh SRC OUT.pot}
cd "$src"
find ui tools/cli site ops platform -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  xgettext --from-code=UTF-8 --language=C++ --no-wrap --sort-output \
    --keyword=Tr --keyword=TrWith --keyword=TR_NOOP --keyword=_ \
    --keyword=Translate --keyword=TranslateWith \
    --keyword=TranslatePlural:1,2 --keyword=TrPlural:1,2 \
    --package-name=Sitedock --output="$out" --files-from=-
