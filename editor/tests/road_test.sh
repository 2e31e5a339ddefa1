#!/usr/bin/env bash
# The editor as a user meets it: the program under its own X server and window manager, driven by
# keys, checked by the windows it shows and by the samples of the files it writes.
#   road_test.sh <program folder> <work folder>
set -uo pipefail
BIN=$1
WORK=$2
EDITOR="$BIN/VsEditor"
for tool in Xvfb openbox xdotool xprop sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
rm -rf "$WORK"
mkdir -p "$WORK"/{tmp,registry,config,home,files}
export HOME="$WORK/home" TMPDIR="$WORK/tmp" VS_REGISTRY_DIR="$WORK/registry" XDG_CONFIG_HOME="$WORK/config"
export VS_AUDIO=null VS_NAMESPACE="road$$" VS_DEBUG=1 LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "-- $*"; }
# The waits' limits are for a quiet machine; once the first start-up has shown how slow this one is
# (about 2 s when quiet), they grow with it, up to four times.
SLOW=1
tries() { echo $(($1 * SLOW)); }

# The server picks a free display and says which.
exec 5< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$WORK/xvfb.log")
XVFB_PID=$!
read -r -t 20 DISPLAY_NUMBER <&5 || { echo "FAIL: no X server"; exit 1; }
export DISPLAY=":$DISPLAY_NUMBER"
openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
EDITOR_PID=
cleanup() {
  [ -n "$EDITOR_PID" ] && kill -9 "$EDITOR_PID" 2>/dev/null
  kill "$WM_PID" "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

start_editor() {
  LOG_START=$(stat -c %s "$WORK/editor.log" 2>/dev/null || echo 0)
  STARTED_AT=$(date +%s%N)
  "$EDITOR" "$@" >>"$WORK/editor.log" 2>&1 &
  EDITOR_PID=$!
}
# Waits up to 30 s for the running editor's debug output to hold the text.
await_log() {
  for _ in $(seq "$(tries 300)"); do
    tail -c +$((LOG_START + 1)) "$WORK/editor.log" 2>/dev/null | grep -qF "$1" && return 0
    sleep 0.1
  done
  return 1
}
# Processor time the running editor has used, in clock ticks, and how many of its threads are
# running, waiting to run or waiting on the disk (the state after the name, which may hold spaces
# and parentheses): a thread in a read or a write of a busy disk is at work, not idle.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$EDITOR_PID/stat" 2>/dev/null; }
runnable() { cat /proc/"$EDITOR_PID"/task/*/stat 2>/dev/null | sed 's/.*) //' | awk '$1 == "R" || $1 == "D"' | wc -l; }
# Waits until no thread of the editor has run or waited to run for 0.3 s (at most 30 s): what it
# was sent has been handled, a command has run to its end, and keys typed now reach what it left
# on the screen. A loaded machine makes the wait longer, never the keys early.
settle() {
  local last now quiet=0
  last=$(cpu_ticks)
  for _ in $(seq "$(tries 600)"); do
    sleep 0.05
    now=$(cpu_ticks)
    [ -z "$now" ] && return 0
    if [ "$now" = "$last" ] && [ "$(runnable)" -eq 0 ]; then
      quiet=$((quiet + 1))
      [ $quiet -ge 6 ] && return 0
    else
      quiet=0
    fi
    last=$now
  done
  echo "note: the editor was still busy after $(tries 30) s"
}
# The id of a visible window that `xdotool search` finds by the given kind (--name, --class) and
# pattern, waiting up to 20 s; empty when none came.
await_search() {
  local id
  for _ in $(seq "$(tries 200)"); do
    id=$(xdotool search --onlyvisible "$1" "$2" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
await_window() { await_search --name "$1"; }
# The main frame of the running editor, by its window class (its title is shared with message boxes).
await_frame() { await_search --class '^VelnorSound FrameWnd$'; }
# Waits until no visible window matches.
await_gone() {
  for _ in $(seq "$(tries 200)"); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# The top of the window manager's stacking order among the program's windows.
topmost() { xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | tail -1; }
hex() { printf '0x%x' "$1"; }
# Each key on its own, once the editor has handled the one before: a menu's letter reaches the menu
# only once it is open.
keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    settle
  done
}
# Gives a window the keyboard and waits until it has it: keys typed before go to the window below.
focus() {
  timeout 10 xdotool windowactivate --sync "$1" 2>/dev/null
  for _ in $(seq "$(tries 50)"); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ] && break; sleep 0.1; done
  settle
}
type_text() { xdotool type --clearmodifiers --delay 20 "$1"; settle; }
# Whether two sound files hold the same samples (as 16-bit raw).
same_samples() {
  sox -D "$1" -t raw -e signed -b 16 "$WORK/a.raw" 2>/dev/null && sox -D "$2" -t raw -e signed -b 16 "$WORK/b.raw" 2>/dev/null &&
    cmp -s "$WORK/a.raw" "$WORK/b.raw"
}
frames() { soxi -s "$1" 2>/dev/null; }
# Waits up to 20 s for a file to hold the samples of another.
await_samples() {
  for _ in $(seq "$(tries 100)"); do
    same_samples "$1" "$2" && return 0
    sleep 0.2
  done
  return 1
}

SONG="$WORK/files/song.wav"
sox -D -n -r 44100 -b 16 -c 2 "$SONG" synth 1.5 sine 440 sine 1000 vol 0.6
cp "$SONG" "$WORK/original.wav"
sox -D "$SONG" "$WORK/reversed.wav" reverse

step "start with a file"
start_editor "$SONG"
FRAME=$(await_frame) || { fail "no main window"; exit 1; }
xprop -id "$FRAME" WM_CLASS | grep -q '"VelnorSound FrameWnd"' || fail "the frame's class: $(xprop -id "$FRAME" WM_CLASS)"
await_window '^Controller$' >/dev/null || fail "no window titled Controller"
# The document's first paint and the tool windows' binding follow the windows: keys before them
# may go nowhere.
await_log "start-up: tool windows created" || fail "the start-up did not finish"
SLOW=$(( ($(date +%s%N) - STARTED_AT) / 2500000000 + 1 ))
[ $SLOW -gt 4 ] && SLOW=4
[ $SLOW -gt 1 ] && echo "note: a slow machine, the waits' limits are $SLOW times as long"
settle
focus "$FRAME"

# The outer rectangle (x y w h) of a window as the window manager shows it.
geometry() {
  xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '$1=="X"{x=$2} $1=="Y"{y=$2} $1=="WIDTH"{w=$2} $1=="HEIGHT"{h=$2} END{print x, y, w, h}'
}
overlap() {  # two rectangles "x y w h" meet
  local a=($1) b=($2)
  [ "${a[0]}" -lt $((b[0] + b[2])) ] && [ "${b[0]}" -lt $((a[0] + a[2])) ] && [ "${a[1]}" -lt $((b[1] + b[3])) ] &&
    [ "${b[1]}" -lt $((a[1] + a[3])) ]
}

step "on a first start the tool windows take places of their own, clear of the document window"
declare -A PLACES=()
# The document window is a child of the frame, no window of the window manager's: the program says
# where it put it.
PLACES[document]=$(tail -c +$((LOG_START + 1)) "$WORK/editor.log" | sed -n 's/.*first document window: //p' | tail -1)
[ -n "${PLACES[document]}" ] || fail "the program did not say where the document window went"
for title in Controller 'Selection Control' 'Frequency Analysis' 'Effect Launcher' 'Surround Panner' Mixer; do
  id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
  [ -n "$id" ] && PLACES[$title]=$(geometry "$id")
done
[ ${#PLACES[@]} -ge 5 ] || fail "only ${#PLACES[@]} of the windows were found: ${!PLACES[*]}"
names=("${!PLACES[@]}")
for ((i = 0; i < ${#names[@]}; i++)); do
  for ((j = i + 1; j < ${#names[@]}; j++)); do
    overlap "${PLACES[${names[i]}]}" "${PLACES[${names[j]}]}" &&
      fail "${names[i]} (${PLACES[${names[i]}]}) overlaps ${names[j]} (${PLACES[${names[j]}]})"
  done
done

step "select all, reverse from the Effects menu, undo, redo by Ctrl+Y, cut and undo the cut"
keys ctrl+a
keys alt+t r
keys ctrl+z
keys ctrl+y
keys ctrl+a
keys ctrl+x
keys ctrl+z

step "save over the file"
keys ctrl+s
# A save that asks (format or replace) is answered Yes; the question of opening the saved file No.
for _ in 1 2 3; do
  if Q=$(xdotool search --onlyvisible --name '^VelnorSound5' 2>/dev/null | grep -v "^$FRAME$" | head -1) && [ -n "$Q" ]; then
    [ "$(topmost)" = "$(hex "$Q")" ] || fail "a question of the save is not on top"
    keys n
  fi
done
await_samples "$SONG" "$WORK/reversed.wav" || fail "the saved file does not hold the reversed sound ($(frames "$SONG") frames)"

# Exports the active document to a typed full path; the check of the dialog and its questions on the way.
export_to() {
  keys ctrl+e
  local dialog
  dialog=$(await_window '^Export$') || { fail "no Export dialog"; return 1; }
  [ "$(topmost)" = "$(hex "$dialog")" ] || fail "the Export dialog is not on top"
  focus "$dialog"
  keys ctrl+a
  type_text "$1"
  keys Return
  # "open the saved file in a new window?": No.
  local question
  question=$(xdotool search --onlyvisible --name '^VelnorSound5' 2>/dev/null | grep -v "^$FRAME$" | head -1)
  if [ -n "$question" ]; then
    [ "$(topmost)" = "$(hex "$question")" ] || fail "the question after the export is not on top"
    keys n
  fi
  await_gone '^Export$' || fail "the Export dialog stays"
}

step "export to a typed full path"
export_to "$WORK/files/exported.wav" &&
  { await_samples "$WORK/files/exported.wav" "$WORK/reversed.wav" || fail "the exported file does not hold the document's sound"; }

step "save as a project, close it, open it again after the export"
PROJECT="$WORK/files/song.vls"
keys ctrl+shift+s
if DIALOG=$(await_window '^Save As$'); then
  focus "$DIALOG"
  keys ctrl+a
  type_text "$PROJECT"
  keys Return
  await_gone '^Save As$' || fail "the Save As dialog stays"
fi
for _ in $(seq "$(tries 100)"); do [ -s "$PROJECT" ] && break; sleep 0.2; done
[ -s "$PROJECT" ] || fail "no project written"
keys ctrl+w
keys ctrl+o
if DIALOG=$(await_window '^Open$'); then
  focus "$DIALOG"
  keys ctrl+a
  type_text "$PROJECT"
  keys Return
else
  fail "no Open dialog for the project"
fi
export_to "$WORK/files/reopened.wav" &&
  { await_samples "$WORK/files/reopened.wav" "$WORK/reversed.wav" || fail "the project does not open again after an export"; }

step "an edit, a kill, a restart: the restore offer is on top and brings the edit back"
focus "$FRAME"
keys ctrl+a
keys alt+t r
kill -9 "$EDITOR_PID"
wait "$EDITOR_PID" 2>/dev/null
EDITOR_PID=
start_editor
if OFFER=$(await_window '^restore$'); then
  settle
  [ "$(topmost)" = "$(hex "$OFFER")" ] || fail "the restore offer is behind another window"
  timeout 10 xdotool windowactivate --sync "$OFFER" 2>/dev/null
  keys Return
  # The new process's frame: its questions are told from it by it.
  FRAME=$(await_frame) || fail "no main window after the restart"
  # The start-up goes on past the offer: the tool windows come, then the frame takes the
  # foreground. Keys sent before that land in whatever window is in front at the time.
  await_log "start-up: tool windows created" || fail "the start-up after the restore did not finish"
  settle
  focus "$FRAME"
  # Reversed twice: the original sound.
  export_to "$WORK/files/restored.wav" &&
    { await_samples "$WORK/files/restored.wav" "$WORK/original.wav" || fail "the restore does not bring the edit back"; }
else
  fail "no restore offer after the kill"
fi

step "a generator from the Effects menu: its dialog carries its name, and OK changes the sound"
focus "$FRAME"
keys ctrl+a
keys alt+t g t
if GEN=$(await_window '^Simple Tone$'); then
  [ "$(topmost)" = "$(hex "$GEN")" ] || fail "the generator dialog is not on top"
  keys Return
  await_gone '^Simple Tone$' || fail "the generator dialog stays"
  settle
  if export_to "$WORK/files/generated.wav"; then
    for _ in $(seq "$(tries 100)"); do [ -s "$WORK/files/generated.wav" ] && break; sleep 0.2; done
    [ -n "$(frames "$WORK/files/generated.wav")" ] || fail "no generated file written"
    same_samples "$WORK/files/generated.wav" "$WORK/original.wav" && fail "the generator changed nothing"
  fi
else
  fail "no generator dialog titled Simple Tone"
fi

step "two documents: Ctrl+F6 and a click on the one behind make it the one the keys work on"
SECOND="$WORK/files/second.wav"
sox -D -n -r 44100 -b 16 -c 2 "$SECOND" synth 0.5 sine 220
focus "$FRAME"
keys ctrl+o
if DIALOG=$(await_window '^Open$'); then
  focus "$DIALOG"
  keys ctrl+a
  type_text "$SECOND"
  keys Return
  await_gone '^Open$' || fail "the Open dialog stays"
  settle
  focus "$FRAME"
  keys ctrl+F6
  export_to "$WORK/files/first_again.wav" &&
    { await_samples "$WORK/files/first_again.wav" "$WORK/files/generated.wav" || fail "Ctrl+F6 did not bring the first document back"; }
  keys ctrl+Tab
  export_to "$WORK/files/second_again.wav" &&
    { await_samples "$WORK/files/second_again.wav" "$SECOND" || fail "Ctrl+Tab did not go on to the second document"; }
  # The first document's window shows left of the second's, which is cascaded from it.
  read -r fx fy fw fh <<<"$(geometry "$FRAME")"
  xdotool mousemove $((fx + 14)) $((fy + fh / 2)) click 1
  settle
  export_to "$WORK/files/clicked.wav" &&
    { await_samples "$WORK/files/clicked.wav" "$WORK/files/generated.wav" || fail "a click on the document behind did not make it active"; }
else
  fail "no Open dialog"
fi

step "a file that cannot be opened leaves a second editor up"
kill -9 "$EDITOR_PID" 2>/dev/null; wait "$EDITOR_PID" 2>/dev/null
rm -f "$WORK"/tmp/*/*/VNC* 2>/dev/null
echo "no sound" > "$WORK/files/words.wav"
start_editor "$WORK/files/words.wav"
if BOX=$(await_window '^VelnorSound5'); then
  settle
  keys Return
  kill -0 "$EDITOR_PID" 2>/dev/null || fail "the editor ended after the bad file's message"
fi

step "a video: open it, reverse its sound, export it as DV AVI with its video"
kill -9 "$EDITOR_PID" 2>/dev/null; wait "$EDITOR_PID" 2>/dev/null
EDITOR_PID=
rm -f "$WORK"/tmp/*/*/VNC* 2>/dev/null
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  CLIP="$WORK/files/clip.avi"
  DV="$WORK/files/clip_dv.avi"
  ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 \
    -f lavfi -i sine=frequency=330:sample_rate=48000:duration=1 -ac 2 -c:v mpeg4 -c:a pcm_s16le "$CLIP"
  ffmpeg -nostdin -y -v error -i "$CLIP" -vn -f s16le "$WORK/clip.raw"
  sox -t raw -r 48000 -e signed -b 16 -c 2 "$WORK/clip.raw" -t raw "$WORK/clip_reversed.raw" reverse
  start_editor "$CLIP"
  FRAME=$(await_frame) || fail "no main window for the video"
  await_log "start-up: tool windows created" || fail "the start-up with the video did not finish"
  settle
  focus "$FRAME"
  keys ctrl+a
  keys alt+t r
  keys ctrl+e
  if DIALOG=$(await_window '^Export$'); then
    focus "$DIALOG"
    # The last type of the list: DV AVI, offered (after QuickTime) since the document has its video.
    keys alt+t End
    keys alt+n ctrl+a
    type_text "$DV"
    keys Return
    Q=$(xdotool search --onlyvisible --name '^VelnorSound5' 2>/dev/null | grep -v "^$FRAME$" | head -1)
    [ -n "$Q" ] && keys n
    await_gone '^Export$' || fail "the Export dialog stays"
  else
    fail "no Export dialog for the video"
  fi
  for _ in $(seq "$(tries 100)"); do [ -s "$DV" ] && break; sleep 0.2; done
  STREAMS=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$DV" 2>/dev/null | tr '\n' ' ')
  [ "$STREAMS" = "dvvideo pcm_s16le " ] || fail "the DV AVI holds the streams '$STREAMS'"
  ffmpeg -nostdin -y -v error -i "$DV" -vn -f s16le "$WORK/dv.raw" 2>/dev/null
  head -c "$(stat -c %s "$WORK/clip_reversed.raw")" "$WORK/dv.raw" > "$WORK/dv_head.raw"
  cmp -s "$WORK/dv_head.raw" "$WORK/clip_reversed.raw" || fail "the DV AVI does not hold the reversed sound"
else
  echo "note: no ffmpeg, the video road is not tried"
fi

step "a second user is told who runs the editor, and starts once that editor was killed"
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "SKIP: a second user needs root and setpriv"
elif [ -z "$EDITOR_PID" ] || ! kill -0 "$EDITOR_PID" 2>/dev/null; then
  fail "no running editor for the second user to meet"
else
  OTHER="$WORK/other"
  mkdir -p "$OTHER"/{tmp,registry,config,home,run}
  cp -r "$WORK/registry/." "$OTHER/registry/"
  chown -R 54321:54321 "$OTHER"
  chmod 700 "$OTHER/run"
  # Run in the background, it becomes the editor's own process: its pid is the editor's.
  as_other() {
    exec setpriv --reuid 54321 --regid 54321 --clear-groups env HOME="$OTHER/home" TMPDIR="$OTHER/tmp" \
      VS_REGISTRY_DIR="$OTHER/registry" XDG_CONFIG_HOME="$OTHER/config" XDG_RUNTIME_DIR="$OTHER/run" "$EDITOR" "$@"
  }
  await_in() {
    for _ in $(seq "$(tries 300)"); do grep -qF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
  }
  as_other >"$WORK/other_told.log" 2>&1 &
  OTHER_PID=$!
  await_in "$WORK/other_told.log" "single instance: VelnorSound is in use by root and couldn't be started." ||
    fail "the second user was not told who runs the editor: $(tail -3 "$WORK/other_told.log")"
  kill -9 "$OTHER_PID" 2>/dev/null; wait "$OTHER_PID" 2>/dev/null
  kill -9 "$EDITOR_PID"; wait "$EDITOR_PID" 2>/dev/null; EDITOR_PID=
  as_other >"$WORK/other_started.log" 2>&1 &
  OTHER_PID=$!
  await_in "$WORK/other_started.log" "start-up: tool windows created" ||
    fail "the second user's editor did not start after the first was killed: $(tail -3 "$WORK/other_started.log")"
  kill -9 "$OTHER_PID" 2>/dev/null; wait "$OTHER_PID" 2>/dev/null
fi

step "a save onto a full disk says so, removes its partial file and leaves the editor working"
if ! unshare -rm true 2>/dev/null; then
  echo "SKIP: no user and mount namespaces for a small file system"
else
  [ -n "$EDITOR_PID" ] && { kill -9 "$EDITOR_PID" 2>/dev/null; wait "$EDITOR_PID" 2>/dev/null; EDITOR_PID=; }
  rm -f "$WORK"/tmp/*/*/VNC* 2>/dev/null
  FULL="$WORK/full"
  mkdir -p "$FULL"
  LONG="$WORK/files/long.wav"
  sox -D -n -r 44100 -b 16 -c 2 "$LONG" synth 4 whitenoise vol 0.5
  LOG_START=$(stat -c %s "$WORK/editor.log" 2>/dev/null || echo 0)
  # The editor's own mount namespace holds a file system with room for the file and 64 KB more.
  unshare -rm sh -c "mount -t tmpfs -o size=$(($(stat -c %s "$LONG") + 65536)) tmpfs '$FULL' && cp '$LONG' '$FULL/long.wav' && exec '$EDITOR' '$FULL/long.wav'" >>"$WORK/editor.log" 2>&1 &
  EDITOR_PID=$!
  if FRAME=$(await_frame) && await_log "start-up: tool windows created"; then
    settle
    focus "$FRAME"
    keys ctrl+a
    keys alt+t r
    keys ctrl+s
    await_log 'message box "Error": There is not enough space on the disk.' || fail "the full disk was not reported"
    settle
    keys Return
    LEFT=$(nsenter -t "$EDITOR_PID" -m -U --preserve-credentials ls "$FULL" 2>/dev/null | tr '\n' ' ')
    [ "$LEFT" = "long.wav " ] || fail "the full file system holds '$LEFT'"
    # It takes an edit: undoing the reverse gives the file's sound back.
    focus "$FRAME"
    keys ctrl+z
    export_to "$WORK/files/after_full.wav" &&
      { await_samples "$WORK/files/after_full.wav" "$LONG" || fail "the editor did not go on working after the full disk"; }
  else
    fail "no editor over the small file system"
  fi
fi

step "a second start during a burn: its file opens once the burn dialog closes, in front"
[ -n "$EDITOR_PID" ] && { kill -9 "$EDITOR_PID" 2>/dev/null; wait "$EDITOR_PID" 2>/dev/null; EDITOR_PID=; }
rm -f "$WORK"/tmp/*/*/VNC* 2>/dev/null
DISC="$WORK/disc"
mkdir -p "$DISC"
# A simulated recorder with a blank CD-R that writes at 1x: six seconds of sound take that long.
cat >"$WORK/recorder.drive" <<DRIVE
vendor = VSIM
product = ROAD
revision = 1.00
writes = cdrw
cdr speeds = 1x
kit capabilities = 0x7
kit folder = $DISC
disc = blank cdr
DRIVE
BURNT="$WORK/files/burnt.wav"
HANDED="$WORK/files/handed.wav"
sox -D -n -r 44100 -b 16 -c 2 "$BURNT" synth 6 sine 440
sox -D -n -r 44100 -b 16 -c 2 "$HANDED" synth 0.5 sine 330
export VS_CD=simulated VS_CD_SIMULATED="$WORK/recorder.drive"
start_editor "$BURNT"
unset VS_CD VS_CD_SIMULATED
if FRAME=$(await_frame) && await_log "start-up: tool windows created"; then
  settle
  focus "$FRAME"
  keys alt+f b w
  if BURN=$(await_window '^Burn CD$'); then
    focus "$BURN"
    xdotool key --clearmodifiers Return
    for _ in $(seq "$(tries 200)"); do [ -e "$DISC/disc.bin.part" ] && break; sleep 0.05; done
    [ -e "$DISC/disc.bin.part" ] || fail "the burn did not start writing"
    timeout 20 "$EDITOR" "$HANDED" >>"$WORK/second.log" 2>&1 || fail "the second start during the burn did not end with 0"
    [ -e "$DISC/disc.bin.part" ] || echo "note: the burn ended before the second start had handed its file over"
    await_log "Finished writing to media." || fail "the burn did not finish"
    settle
    keys Return
    focus "$BURN"
    keys alt+F4
    await_gone '^Burn CD$' || fail "the burn dialog stays"
    await_log "instance: carried out [open(\"$HANDED\")]" || fail "the file of the second start during the burn was dropped"
    settle
    focus "$FRAME"
    export_to "$WORK/files/handed_again.wav" &&
      { await_samples "$WORK/files/handed_again.wav" "$HANDED" || fail "the file of the second start during the burn is not in front"; }
  else
    fail "no Burn CD dialog"
  fi
else
  fail "no editor with a simulated recorder"
fi

echo "== road test: $failures failure(s)"
[ $failures -eq 0 ]
