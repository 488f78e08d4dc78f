# Shared by the bench scripts that run on real trees: Debian packages
# downloaded and unpacked once into a scratch folder (never committed), and
# GNU time around each run. Source it after setting `scratch`.
# shellcheck shell=bash

# Unpacks one package into $scratch/<package>/tree and prints the tree.
install_corpus() {
  local pkg="$1" dir="$scratch/$1"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" && mkdir -p "$dir/deb" "$dir/tree"
    (cd "$dir/deb" && apt-get download "$pkg" >/dev/null 2>&1)
    dpkg-deb -x "$dir"/deb/*.deb "$dir/tree"
    local tarball
    for tarball in "$dir"/tree/usr/src/*.tar.*; do
      [[ -f "$tarball" ]] || continue
      tar -xf "$tarball" -C "$dir/tree/usr/src" && rm -f "$tarball"
    done
    rm -rf "$dir/deb"
    touch "$dir/.complete"
  fi
  echo "$dir/tree"
}

# The project folder inside an unpacked package: the one tree the package
# ships its sources or library in.
corpus_project() {
  case "$1" in
    python3-django) echo "$2/usr/lib/python3/dist-packages/django" ;;
    linux-source-6.1) echo "$2/usr/src/linux-source-6.1" ;;
    *) echo "$2" ;;
  esac
}

# Runs a command under GNU time; prints "seconds peak-KB".
timed() {
  local stats="$scratch/time.txt"
  /usr/bin/time -f "%e %M" -o "$stats" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  cat "$stats"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
