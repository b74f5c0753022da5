#!/usr/bin/env bash
# Fails when a text the user sees is missing from a catalog: every marked text
# must be translated in every po/*.po, and no Chinese text of the window, the
# command-line client or the site client and its operations may be left unmarked (such a text would never be
# translated). With --self-test, checks that both faults are caught.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Chinese texts that are not words shown to the user.
not_shown=(
  "宋体" # the dialogs' font face
)

check() {
  local src=$1 status=0
  bash "$here/extract-texts.sh" "$src" "$tmp/marked.pot"
  for po in "$src"/po/*.po; do
    if ! LANGUAGE= msgcmp "$po" "$tmp/marked.pot" 2>"$tmp/msgcmp.txt"; then
      echo "$(basename "$po") lacks translations:" >&2
      cat "$tmp/msgcmp.txt" >&2
      status=1
    fi
  done
  (cd "$src" && find ui tools/cli site ops -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --from-code=UTF-8 --language=C++ --extract-all --no-wrap \
      --output="$tmp/all.pot" --files-from=- 2>/dev/null)
  if ! python3 - "$tmp/marked.pot" "$tmp/all.pot" "${not_shown[@]}" <<'PY'; then status=1; fi
import re, sys
def msgids(path):
    text = open(path, encoding="utf-8").read()
    return {"".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m))
            for m in re.findall(r'\nmsgid ((?:"(?:[^"\\]|\\.)*"\n)+)', text)}
marked = msgids(sys.argv[1])
allowed = set(sys.argv[3:])
unmarked = sorted(t for t in msgids(sys.argv[2]) - marked - allowed
                  if re.search("[\u4e00-\u9fff]", t))
for t in unmarked:
    print("not marked for translation:", t, file=sys.stderr)
sys.exit(1 if unmarked else 0)
PY
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  src=$here/..
  for fault in untranslated unmarked unmarked-site; do
    copy=$tmp/src-$fault
    mkdir -p "$copy"
    cp -r "$src/ui" "$src/tools" "$src/site" "$src/ops" "$src/platform" "$src/po" "$copy/"
    if [ $fault = untranslated ]; then
      # The first real entry loses its translation.
      python3 - "$copy/po/en.po" <<'PY'
import re, sys
p = sys.argv[1]; s = open(p, encoding="utf-8").read()
s = re.sub(r'(\n\nmsgid "[^"]+"\n)msgstr "[^"]+"\n', r'\1msgstr ""\n', s, count=1)
open(p, "w", encoding="utf-8").write(s)
PY
    elif [ $fault = unmarked ]; then
      printf 'static const char* kPlanted = "一段没有标记的文字";\n' >>"$copy/ui/AboutDlg.cpp"
    else
      printf 'static const char* kPlanted = "服务没有回答这一句";\n' >>"$copy/site/SiteManager.cpp"
    fi
    if check "$copy" 2>/dev/null; then
      echo "self-test: a planted $fault text was not caught" >&2
      exit 1
    fi
  done
  echo "self-test: every planted fault caught"
  exit 0
fi
check "${1:-$here/..}"
