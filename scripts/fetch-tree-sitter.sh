#!/usr/bin/env bash
# Fetches the tree-sitter core and the grammars as pinned npm source tarballs,
# checks each against its sha512 integrity value and unpacks it into
# third_party/tree-sitter (or $TS_VENDOR_DIR). Verified tarballs already on
# disk are reused without calling npm, so a second run is offline. `npm pack`
# downloads the tarball only: no install scripts run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${TS_VENDOR_DIR:-$root/third_party/tree-sitter}"
mkdir -p "$dest/tarballs"
pins=(
  "tree-sitter            0.25.1 sha512-mrcEdkYtHfrK1A6fs3O6FxkBo0Qig5XUXqHhxUOQu0bmPo00QF4XaSx4edpazdHwxnSCjlGKGgIqWdaN4dvTLA=="
  "tree-sitter-typescript 0.23.2 sha512-e04JUUKxTT53/x3Uq1zIL45DoYKVfHH4CZqwgZhPg5qYROl5nQjV+85ruFzFGZxu+QeFVbRTPDRnqL9UbU4VeA=="
  "tree-sitter-javascript 0.25.0 sha512-1fCbmzAskZkxcZzN41sFZ2br2iqTYP3tKls1b/HKGNPQUVOpsUxpmGxdN/wMqAk3jYZnYBR1dd/y/0avMeU7dw=="
  "tree-sitter-python     0.25.0 sha512-eCmJx6zQa35GxaCtQD+wXHOhYqBxEL+bp71W/s3fcDMu06MrtzkVXR437dRrCrbrDbyLuUDJpAgycs7ncngLXw=="
  "tree-sitter-go         0.25.0 sha512-APBc/Dq3xz/e35Xpkhb1blu5UgW+2E3RyGWawZSCNcbGwa7jhSQPS8KsUupuzBla8PCo8+lz9W/JDJjmfRa2tw=="
)
sri() {
  node -e 'const c=require("crypto"),f=require("fs");process.stdout.write("sha512-"+c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' "$1"
}
for pin in "${pins[@]}"; do
  read -r name ver want <<<"$pin"
  tgz="$dest/tarballs/$name-$ver.tgz"
  if [[ ! -f "$tgz" ]]; then
    command -v npm >/dev/null || { echo "fetch-tree-sitter: npm is needed to fetch $name@$ver" >&2; exit 1; }
    npm pack --silent --pack-destination "$dest/tarballs" "$name@$ver" >/dev/null
  fi
  got="$(sri "$tgz")"
  if [[ "$got" != "$want" ]]; then
    echo "fetch-tree-sitter: integrity mismatch for $name@$ver: $got" >&2
    rm -f "$tgz"
    exit 1
  fi
  out="$dest/$name"
  if [[ ! -f "$out/.unpacked-$ver" ]]; then
    rm -rf "$out" && mkdir -p "$out"
    # --touch: npm tarballs carry 1985 file times, which would hide a version bump from the build.
    tar -xzf "$tgz" -C "$out" --strip-components=1 --touch \
        --exclude='*/prebuilds' --exclude='*.wasm' --exclude='*/bindings'
    touch "$out/.unpacked-$ver"
  fi
done
