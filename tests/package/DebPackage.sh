#!/usr/bin/env bash
# Builds the Debian package from the built tree, checks what it holds and
# what it depends on, runs every program and imports the Python module from
# the package unpacked into a fresh root, and installs and removes it with a
# dpkg database of its own (the machine's is not touched).
#   DebPackage.sh BUILD_DIR VERSION [PYTHON]
set -uo pipefail

build=$1
version=$2
python=${3:-}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "deb package: SKIPPED: $tool is missing (dpkg-dev, cmake)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "deb package: FAILED: $*" >&2
  failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "deb package: FAILED: cpack -G DEB" >&2
  exit 1
fi
deb=$(find "$work/out" -maxdepth 1 -name 'sorvanel_*.deb')
[ "$(basename "$deb")" = "sorvanel_${version}_$(dpkg --print-architecture).deb" ] || { fail "package named '$deb'"; exit 1; }

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
module_paths=()
[ -n "$python" ] && module_paths=(/usr/lib/python3/dist-packages/sorvanel/__init__.py
  /usr/lib/python3/dist-packages/sorvanel/__init__.pyi /usr/lib/python3/dist-packages/sorvanel/py.typed)
for path in /usr/bin/sorvanel /usr/bin/sorvanel-batch /usr/bin/sorvanel-sweep \
  /usr/share/man/man1/sorvanel.1.gz /usr/share/man/man1/sorvanel-batch.1.gz /usr/share/man/man1/sorvanel-sweep.1.gz \
  /usr/share/applications/sorvanel.desktop /usr/share/icons/hicolor/scalable/apps/sorvanel.svg \
  /usr/share/metainfo/org.sorvanel.sorvanel.metainfo.xml /usr/share/doc/sorvanel/changelog.gz \
  /usr/share/doc/sorvanel/copyright "${module_paths[@]}"; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
if [ -n "$python" ]; then
  grep -qx '/usr/lib/python3/dist-packages/sorvanel/_sorvanel\..*\.so' "$work/contents" ||
    fail "the package lacks the compiled module"
fi
grep -v -e '/$' -e '^/usr/' "$work/contents" && fail "the package has files outside /usr"

# Dependencies found from the linked libraries, the interpreter added.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6charts6; do
  [[ $depends == *"$package "* || $depends == *"$package," ]] || fail "Depends lacks $package: $depends"
done
if [ -n "$python" ]; then
  [[ $depends == *"python3 (>= "*"python3-numpy"* ]] || fail "Depends lacks python3 or numpy: $depends"
fi

# Unpacked into a fresh root, each program runs from there.
root=$work/root
dpkg-deb -x "$deb" "$root"
grep -q 'GPL-3.0-or-later' "$root/usr/share/doc/sorvanel/copyright" &&
  grep -q '/usr/share/common-licenses/GPL-3' "$root/usr/share/doc/sorvanel/copyright" ||
  fail "the copyright file does not give the licence"
for program in sorvanel sorvanel-batch sorvanel-sweep; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version)
  [ "$(printf '%s\n' "$out" | head -1)" = "$program $version" ] || fail "$program --version printed '$out'"
  [[ $(printf '%s\n' "$out" | sed -n 2p) == "licence: GPL-3.0-or-later"* ]] || fail "$program --version names no licence"
done
cd "$work"
"$root/usr/bin/sorvanel-batch" --seed 3 --steps 200 --png growth.png --quiet >batch.txt ||
  fail "sorvanel-batch from the package failed"
grep -qx 'developed cells: 201' batch.txt && [ -s growth.png ] || fail "sorvanel-batch's run: $(cat batch.txt)"
"$root/usr/bin/sorvanel-sweep" run --out study --noise 1,5 --seeds 2 --steps 100 --quiet >sweep.txt ||
  fail "sorvanel-sweep from the package failed: $(cat sweep.txt)"
[ "$(wc -l <study/runs.csv)" -eq 5 ] && [ -s study/dimension.png ] || fail "sorvanel-sweep's study is incomplete"
if [ -n "$python" ]; then
  imported=$(PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sorvanel
print(sorvanel.__file__)
print(sorvanel.__version__, sorvanel.run(3, steps=200).developed)')
  [ "$imported" = "$root/usr/lib/python3/dist-packages/sorvanel/__init__.py"$'\n'"$version 201" ] ||
    fail "the module from the package: $imported"
fi

# Debian's own checkers on what the package holds, each skipped with a word
# where it is missing (scripts/setup installs them all).
checker() {
  if command -v "$1" >/dev/null; then return 0; fi
  echo "deb package: $1 is missing ($2); its check is skipped" >&2
  return 1
}
if checker lintian lintian; then
  # Errors and warnings, as lintian shows them by default; no override.
  lintian --tag-display-limit 0 "$deb" >lintian.log 2>&1
  grep -E '^[EW]: ' lintian.log && fail "lintian: $(grep -cE '^[EW]: ' lintian.log) errors and warnings"
fi
if checker mandoc mandoc; then
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    said=$(mandoc -T lint -W style "$page" 2>&1) && [ -z "$said" ] || fail "mandoc -T lint $(basename "$page"): $said"
  done
fi
if checker appstreamcli appstream; then
  said=$(appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/org.sorvanel.sorvanel.metainfo.xml 2>&1) ||
    fail "appstreamcli validate: $said"
  printf '%s\n' "$said" | grep -qE '^[EWIP]: ' && fail "appstreamcli validate: $said"
fi
if checker desktop-file-validate desktop-file-utils; then
  said=$(desktop-file-validate "$root/usr/share/applications/sorvanel.desktop" 2>&1)
  [ $? -eq 0 ] && [ -z "$said" ] || fail "desktop-file-validate: $said"
fi

# This machine has what the package depends on (it built it): apt, asked
# to install it without doing so, needs nothing more.
if command -v apt-get >/dev/null; then
  apt-get -s -q install "$deb" >apt.log 2>&1 && grep -q '^0 upgraded, 1 newly installed, 0 to remove' apt.log ||
    fail "apt would not install the package alone: $(cat apt.log)"
fi

# Installed and removed with a dpkg database of its own: every file goes in,
# and out again on purge. The dependencies are this machine's, so they are
# not looked for in that database.
admin=$work/admin
inst=$work/inst
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$inst"
touch "$admin/status" "$admin/available"
dpkg_here=(dpkg --force-not-root --force-depends --admindir="$admin" --instdir="$inst" --log=/dev/null)
if "${dpkg_here[@]}" -i "$deb" >dpkg.log 2>&1; then
  for path in $(grep -v '/$' "$work/contents"); do
    [ -e "$inst$path" ] || fail "dpkg -i did not install $path"
  done
  "${dpkg_here[@]}" --purge sorvanel >>dpkg.log 2>&1 || fail "dpkg --purge failed: $(cat dpkg.log)"
  left=$(find "$inst" -mindepth 1)
  [ -z "$left" ] || fail "files left after dpkg --purge: $left"
else
  fail "dpkg -i failed: $(cat dpkg.log)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "deb package: $(basename "$deb") passed"
