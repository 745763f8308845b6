#!/usr/bin/env bash
# Puts the display font of the voice-processor editors, Righteous Regular (SIL Open Font License 1.1),
# under resources/fonts/, with its licence. The result is committed, so the build never needs the
# network; run this again only to change the pinned version.
#
# The npm package below carries the font file unchanged. Subsetted copies are modified versions, which
# the licence's Reserved Font Name forbids calling "Righteous", so they are not used.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
package="@expo-google-fonts/righteous"
version="0.4.1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tar -xzf "$work"/*.tgz -C "$work"

out="$root/resources/fonts"
mkdir -p "$out"
install -m 0644 "$work/package/400Regular/Righteous_400Regular.ttf" "$out/Righteous-Regular.ttf"
install -m 0644 "$work/package/LICENSE_FONT" "$out/Righteous-OFL.txt"
echo "Righteous Regular from $package $version -> $out"
