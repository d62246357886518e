# Helpers for the test-data steps (tests/data/steps/NN-name.sh). A step
# sources this file:   source "$TESTDATA_LIB"
# and gets its output folder as $1. Steps are idempotent: they check for their
# finished results first and exit at once when they are there.

# deb_extract PACKAGE MEMBER DEST
#   Takes one file out of a Debian package without installing it (big data
#   packages): the .deb is fetched with apt-get download into a cache beside
#   the fixtures, and MEMBER (a path inside the package, e.g.
#   usr/share/foo/bar.dat) is written to DEST. Nothing is done when DEST
#   exists. Fails when the package or the member cannot be had.
deb_extract() {
  local pkg=$1 member=${2#/} dest=$3
  [ -s "$dest" ] && return 0
  local cache=${TESTDATA_DEB_CACHE:?}
  mkdir -p "$cache" "$(dirname "$dest")"
  local deb apt_opts=()
  # As root, apt's download sandbox user cannot write into the cache.
  [ "$(id -u)" -eq 0 ] && apt_opts=(-o APT::Sandbox::User=root)
  deb=$(ls "$cache"/"${pkg}"_*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    (cd "$cache" && apt-get download -q "${apt_opts[@]}" "$pkg" >/dev/null) ||
      { [ "$(id -u)" -eq 0 ] && apt-get update -qq && (cd "$cache" && apt-get download -q "${apt_opts[@]}" "$pkg" >/dev/null); } ||
      { echo "deb_extract: cannot download $pkg" >&2; return 1; }
    deb=$(ls "$cache"/"${pkg}"_*.deb | head -n1)
  fi
  local tmp
  tmp=$(mktemp -d "$cache/x.XXXXXX")
  if ! dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp" "./$member" 2>/dev/null; then
    rm -rf "$tmp"
    echo "deb_extract: $member not in $pkg" >&2
    return 1
  fi
  mv "$tmp/$member" "$dest.tmp" && mv "$dest.tmp" "$dest"
  rm -rf "$tmp"
}

# step_is_current OUT DONE / step_mark_current OUT
#   A step whose fixtures depend on its own code: step_is_current is true
#   when OUT/DONE (the result the step finishes with) is there and OUT/.stamp
#   holds the checksum of the running step script; step_mark_current writes
#   that checksum once all is done. A changed step runs again.
step_checksum() {
  sha1sum "$0" | cut -c1-40
}
step_is_current() {
  [ -s "$1/$2" ] && [ "$(cat "$1/.stamp" 2>/dev/null)" = "$(step_checksum)" ]
}
step_mark_current() {
  step_checksum >"$1/.stamp"
}

# publish TMP FINAL
#   Moves a finished result into place in one step, so that an interrupted run
#   never leaves a half-written fixture that a later run would take as done.
publish() {
  mv -f "$1" "$2"
}

# real_frame_inputs OUT CACHE
#   The inputs of the real-frame checks: the Tycho-2 index files of
#   astrometry.net (scales 07 and 08) into CACHE; the EY UMa thumbnail, its
#   web solution and the M44 picture into OUT, with the thumbnail unpacked
#   (thumbnail.fits) and the picture as 16-bit grey FITS (m44.fits).
real_frame_inputs() {
  local out=$1 cache=$2
  deb_extract astrometry-data-tycho2-07-littleendian usr/share/astrometry/index-tycho2-07.littleendian.fits \
    "$cache/index-tycho2-07.littleendian.fits"
  deb_extract astrometry-data-tycho2-08-littleendian usr/share/astrometry/index-tycho2-08.littleendian.fits \
    "$cache/index-tycho2-08.littleendian.fits"
  deb_extract python3-astroquery \
    usr/lib/python3/dist-packages/astroquery/astrometry_net/tests/data/thumbnail-image.fit.gz \
    "$out/thumbnail-image.fit.gz"
  deb_extract python3-astroquery \
    usr/lib/python3/dist-packages/astroquery/astrometry_net/tests/data/thumbnail-wcs-sol.fit \
    "$out/thumbnail-wcs-sol.fit"
  deb_extract stellarium-data usr/share/stellarium/nebulae/default/m44.png "$out/m44.png"
  [ -s "$out/thumbnail.fits" ] || { gzip -dc "$out/thumbnail-image.fit.gz" >"$out/thumbnail.fits.tmp" &&
    publish "$out/thumbnail.fits.tmp" "$out/thumbnail.fits"; }
  # 16-bit grey FITS (ImageMagick writes the rows bottom-up).
  [ -s "$out/m44.fits" ] || { convert "$out/m44.png" -colorspace Gray -depth 16 "$out/m44.tmp.fits" &&
    publish "$out/m44.tmp.fits" "$out/m44.fits"; }
}

# starkd_stars INDEX OUT
#   The Tycho-2 stars of astrometry.net's index file INDEX around each field
#   given on standard input as "name ra dec radius" lines (degrees), written
#   to OUT as "name ra dec vt" lines (query-starkd), field after field.
starkd_stars() {
  local index=$1 dest=$2 name ra dec radius
  : >"$dest.tmp"
  while read -r name ra dec radius; do
    query-starkd -T -r "$ra" -d "$dec" -R "$radius" "$index" 2>/dev/null |
      awk -F '[, ]+' -v p="$name" '$1 ~ /^[-+0-9.]+$/ && NF == 3 { print p, $1, $2, $3 }' >>"$dest.tmp"
  done
  publish "$dest.tmp" "$dest"
}

# solve_field CACHE DIR NAME IMAGE LOW HIGH
#   solve-field (astrometry.net with the Tycho-2 index files 07 and 08 that
#   real_frame_inputs put into CACHE, scale hints LOW to HIGH "/px) of IMAGE.
#   Its files NAME.* are kept in DIR, which appears only when the frame was
#   solved; nothing is done when DIR already holds NAME.wcs and NAME.corr.
solve_field() {
  local cache=$1 dir=$2 name=$3 image=$4 low=$5 high=$6
  [ -s "$dir/$name.corr" ] && [ -s "$dir/$name.wcs" ] && return 0
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  printf 'add_path %s\nindex index-tycho2-07.littleendian.fits\nindex index-tycho2-08.littleendian.fits\n' \
    "$cache" >"$dir.tmp/astrometry.cfg"
  solve-field --config "$dir.tmp/astrometry.cfg" --no-plots --cpulimit 60 --overwrite --no-verify \
    --scale-units arcsecperpix --scale-low "$low" --scale-high "$high" \
    --dir "$dir.tmp" --out "$name" "$image" >"$dir.tmp/log.txt" 2>&1 || true
  [ -s "$dir.tmp/$name.corr" ] && [ -s "$dir.tmp/$name.wcs" ] ||
    { echo "solve_field: solve-field did not solve $name" >&2; return 1; }
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
}
