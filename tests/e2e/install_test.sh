#!/usr/bin/env bash
# What a sysop installs, checked from the outside:
#   install_test.sh tree BUILD VERSION   cmake --install into a fresh prefix:
#                                        the files, the programs, the manual
#                                        pages, and the example configuration
#                                        run as it is
#   install_test.sh deb BUILD VERSION    cpack -G DEB, then dpkg -i into a
#                                        scratch root, and its qtoss runs
# Everything is written inside one temporary directory, removed at the end
# (cmake --install records install_manifest.txt in the build tree, as it
# always does).
set -euo pipefail

mode=${1:?tree or deb}
build=$(realpath "${2:?build directory}")
version=${3:?project version}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The manual pages render without a single warning from groff or man.
check_man_pages() {
  local dir=$1 page out
  for page in qtoss qbase qtosscfg; do
    [[ -f $dir/$page.1 ]] || fail "no manual page $page.1 in $dir"
    out=$(MANWIDTH=80 man -l --warnings "$dir/$page.1" 2>&1 >/dev/null)
    [[ -z $out ]] || fail "man -l $page.1 warns: $out"
    out=$(MANWIDTH=80 man -l "$dir/$page.1" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
      grep -q "^$section" <<<"$out" || fail "$page.1 has no $section section"
    done
    grep -q "qtoss $version" <<<"$out" || fail "$page.1 does not carry version $version"
  done
}

# The installed example configuration, moved to a scratch site, runs an
# export and an import as it is: exit 0 and no line of it skipped.
check_examples_run() {
  local examples=$1 qtoss=$2 site=$tmp/site name rc
  mkdir -p "$site"/{qwk,rep,work,msgs}
  for name in QTOSS.CFG HUB.CFG HUB.CNF; do
    [[ -f $examples/$name ]] || fail "no example $name"
    sed "s|/srv/bbs/|$site/|g" "$examples/$name" >"$site/$name"
  done
  for args in "HUB" "HUB /I"; do
    rc=0
    # shellcheck disable=SC2086
    (cd "$site" && env -u QTOSS -u RA TMPDIR="$tmp" "$qtoss" $args) >"$tmp/out" 2>&1 || rc=$?
    [[ $rc -eq 0 ]] || fail "qtoss $args on the examples exits $rc: $(cat "$tmp/out")"
  done
  # The configuration reader's notices start with the file's name.
  if grep -E "(QTOSS|HUB)\.(CFG|CNF): " "$site/QTOSS.LOG"; then
    fail "the example configuration has lines qtoss skips"
  fi
  grep -q "Total exported: 0" "$site/QTOSS.LOG" || fail "no export in the log"
  [[ -f $site/msgs/general.jhr ]] || fail "the export did not open the example's bases"
}

case $mode in
tree)
  prefix=$tmp/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  expected="bin/qbase
bin/qtoss
share/doc/qtoss/README.md
share/doc/qtoss/examples/HUB.CFG
share/doc/qtoss/examples/HUB.CNF
share/doc/qtoss/examples/QTOSS.CFG
share/man/man1/qbase.1
share/man/man1/qtoss.1"
  if [[ -x $build/bin/qtosscfg ]]; then
    expected=$(printf '%s\nbin/qtosscfg\nshare/man/man1/qtosscfg.1' "$expected" | sort)
  fi
  got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
  [[ $got == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$got"))"
  for program in qtoss qbase qtosscfg; do
    [[ -x $prefix/bin/$program ]] || fail "$program is not executable"
  done
  [[ $("$prefix/bin/qtosscfg" --version) == "qtosscfg $version" ]] || fail "installed qtosscfg --version"
  [[ $("$prefix/bin/qtoss" --version) == "qtoss $version" ]] || fail "installed qtoss --version"
  [[ $("$prefix/bin/qbase" --version) == "qbase $version" ]] || fail "installed qbase --version"
  check_man_pages "$prefix/share/man/man1"
  check_examples_run "$prefix/share/doc/qtoss/examples" "$prefix/bin/qtoss"
  ;;
deb)
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$tmp/cpack.log")"
  debs=("$tmp"/pkg/qtoss_"$version"_*.deb)
  [[ -f ${debs[0]} ]] || fail "cpack made no qtoss_${version}_*.deb: $(ls "$tmp/pkg")"
  deb=${debs[0]}
  [[ $(dpkg-deb -f "$deb" Package) == qtoss ]] || fail "package name"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libarchive13 libc6 libstdc++6; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" ||
      fail "Depends lacks $lib: $depends"
  done
  contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in ./usr/bin/qtoss ./usr/bin/qbase ./usr/bin/qtosscfg ./usr/share/man/man1/qtoss.1 \
           ./usr/share/man/man1/qbase.1 ./usr/share/man/man1/qtosscfg.1 \
           ./usr/share/doc/qtoss/examples/QTOSS.CFG ./usr/share/doc/qtoss/examples/HUB.CFG \
           ./usr/share/doc/qtoss/examples/HUB.CNF; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
  done

  # A scratch root with a scratch dpkg database that knows the packages of
  # this machine, so that the dependencies are checked for real.
  root=$tmp/root admin=$tmp/admin
  mkdir -p "$root" "$admin"/{info,updates,triggers}
  cp /var/lib/dpkg/status "$admin/status"
  : >"$admin/available"
  force=()
  [[ $(id -u) -eq 0 ]] || force+=(--force-not-root)
  dpkg --instdir="$root" --admindir="$admin" "${force[@]}" --log="$tmp/dpkg.log" \
    -i "$deb" >"$tmp/dpkg.out" 2>&1 || fail "dpkg -i: $(cat "$tmp/dpkg.out")"
  dpkg-query --admindir="$admin" -W -f='${Status}' qtoss | grep -q "install ok installed" ||
    fail "dpkg does not list qtoss as installed"
  [[ $("$root/usr/bin/qtoss" --version) == "qtoss $version" ]] || fail "packaged qtoss --version"
  [[ $("$root/usr/bin/qbase" --version) == "qbase $version" ]] || fail "packaged qbase --version"
  check_man_pages "$root/usr/share/man/man1"
  check_examples_run "$root/usr/share/doc/qtoss/examples" "$root/usr/bin/qtoss"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
