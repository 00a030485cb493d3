# shellcheck shell=bash
# Debian's source packages, fetched through an apt configuration of our own: the
# system's deb entries (deb822 *.sources with their Signed-By, and one-line *.list
# entries) turned into deb-src entries in a temporary folder, with lists and caches of
# their own there. Nothing under /etc/apt or /var/lib/apt is written, no sudo is needed,
# and the system's apt-get update is left exactly as it was.
#
# Environment: KOLVEX_APT_ETC, the folder read in place of /etc/apt (for the tests).

apt_etc=${KOLVEX_APT_ETC:-/etc/apt}

# The system's deb entries as deb-src entries, in deb822 form, on standard output.
# Reads only the files that exist: with none, it prints nothing (and never waits on
# standard input).
source_entries_deb822() {
  local files=() f
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk 'function flush() {
         if (deb && uri != "" && enabled) print "Types: deb-src\nURIs: " uri "\nSuites: " suites "\nComponents: " comps signed "\n"
         deb = 0; enabled = 1; uri = suites = comps = signed = "" }
       BEGIN { enabled = 1 }
       FNR == 1 || /^[ \t]*$/ { flush() }
       /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
       /^Enabled:[ \t]*[Nn]o/ { enabled = 0 }
       /^URIs:/ { uri = $2 }
       /^Suites:/ { $1 = ""; suites = substr($0, 2) }
       /^Components:/ { $1 = ""; comps = substr($0, 2) }
       /^Signed-By:/ { signed = "\n" $0 }
       END { flush() }' "${files[@]}"
}

# The same for one-line entries ("deb [options] URI SUITE COMPONENTS...").
source_entries_one_line() {
  local f
  for f in "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[ \t]*deb[ \t]\+\(.*\)/deb-src \1/p' "$f"
  done
  return 0
}

# fetch_source_packages DEST PACKAGE...
#   Downloads the source packages (.dsc and its files) into DEST. Fails with a message
#   when the system has no deb entry to derive a source entry from, or apt fails.
fetch_source_packages() {
  local dest=$1 apt status=0
  shift
  apt=$(mktemp -d)
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  : > "$apt/sources.list"
  source_entries_deb822 > "$apt/sources.list.d/deb-src.sources"
  source_entries_one_line > "$apt/sources.list.d/deb-src.list"
  if [ ! -s "$apt/sources.list.d/deb-src.sources" ] && [ ! -s "$apt/sources.list.d/deb-src.list" ]; then
    echo "No apt deb entry to derive a source entry from ($apt_etc/sources.list*)." >&2
    rm -rf "$apt"
    return 1
  fi
  # Downloads run as the calling user: the folders are this user's, not apt's.
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list"
                 -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o "APT::Sandbox::User=$(id -un)")
  apt-get "${options[@]}" -qq update </dev/null >&2 &&
    (cd "$dest" && apt-get "${options[@]}" -qq source --download-only "$@" </dev/null >&2) ||
    status=$?
  rm -rf "$apt"
  return "$status"
}
