#!/bin/sh
# Installs the build into a temporary prefix and imports the Python module
# from there with the interpreter it was built for (and with the first other
# python3 on PATH of the same version, if any), then checks that the Debian
# package carries it where Debian's interpreter looks. Exits 77 (skipped)
# when the build has no Python module.
# Usage: python_test.sh BUILD_DIR PYTHON
set -eu
build=$1 python=$2
ls "$build"/python/tessel*.so >/dev/null 2>&1 || { echo "no Python module built: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
version=$("$python" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
dir=$tmp/prefix/lib/$version/dist-packages
ls "$dir"/tessel*.so >/dev/null || { echo "not installed: $dir/tessel*.so"; exit 1; }
check='import tessel
s = tessel.compile_string("M DEFINITIONS ::= BEGIN T ::= SEQUENCE { a INTEGER, b BOOLEAN } END", "uper")
assert s.decode("T", s.encode("T", {"a": 5, "b": True})) == {"a": 5, "b": True}
print(tessel.__file__)'
(cd "$tmp" && PYTHONPATH=$dir "$python" -c "$check") | grep -q "^$dir/"
other=$(command -v python3 || true)
if [ -n "$other" ] && [ "$("$other" -c 'import sys; print("python%d.%d" % sys.version_info[:2])' 2>/dev/null)" = "$version" ]; then
  (cd "$tmp" && PYTHONPATH=$dir "$other" -c "$check") >/dev/null || { echo "$other cannot import the module"; exit 1; }
fi

if command -v dpkg-deb >/dev/null; then
  (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null)
  dpkg-deb -c "$tmp"/out/*.deb | grep -q "\./usr/lib/python3/dist-packages/tessel.*\.so$" ||
    { echo "not packaged: usr/lib/python3/dist-packages/tessel*.so"; exit 1; }
  dpkg-deb -x "$tmp"/out/*.deb "$tmp/root"
  (cd "$tmp" && PYTHONPATH=$tmp/root/usr/lib/python3/dist-packages "$python" -c "$check") >/dev/null
fi
echo "installed and imported the Python module: ok"
