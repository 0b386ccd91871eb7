#!/usr/bin/env bash
# Usage: dialog_xvfb_test.sh KESTREL KESTREL_CLI SCREENSHOT_DIR
#
# Drives the real Kestrel window as a user would, on a virtual X screen
# (Xvfb) under a window manager (openbox), with xdotool's keystrokes and
# pointer moves, in four runs of the program:
# 1. the first run, from an empty configuration: Make Sample Worlds draws a
#    world, and Transplant right away changes the second one;
# 2. fills the fields over two generated worlds, shows the map views side by
#    side, presses Copy Map with Alt+M and quits with Alt+Q. The destination
#    map must then be byte for byte what `kestrel-cli copy-map` makes of a
#    second copy with the same numbers. Screenshots of the window
#    (ImageMagick's import) go to SCREENSHOT_DIR and are checked: the map
#    views show maps, and the status line below them shows the pointed cell
#    clear of the window's bottom edge;
# 3. Copy Map within one large map, pressed while its view is still loading,
#    then again once drawn: no message, and the view and the status line
#    show the moved land;
# 4. a whole-facet transplant: the progress bar shows and moves while it
#    runs, and Cancel leaves the three destination files byte-identical.
#
# Exits 77 (skipped) when one of the X programs is missing; every other
# problem fails.
set -uo pipefail

kestrel=$(realpath "$1")
cli=$(realpath "$2")
shots=$(realpath -m "$3")

# program:Debian package
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool import:imagemagick \
            identify:imagemagick compare:imagemagick; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "Skipped: ${tool%%:*} is not installed (Debian package ${tool#*:}, which scripts/install-deps installs)."
        exit 77
    fi
done

scratch=$(mktemp -d)
xvfb_pid="" openbox_pid="" kestrel_pid=""
cleanup() {
    for pid in "$kestrel_pid" "$openbox_pid" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$shots/failure.png" 2>/dev/null &&
            echo "The screen at the failure: $shots/failure.png"
    fi
    if [ -s "$scratch/kestrel.log" ]; then
        echo "Kestrel's output:"
        cat "$scratch/kestrel.log"
    fi
    exit 1
}

# Runs the command given until it succeeds, every 0.2 s for at most SECONDS.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.2
    done
}

quietly() {
    "$@" >/dev/null 2>&1
}

mkdir -p "$shots"
rm -f "$shots"/*.png

# Two different Ilshenar-sized worlds: one to copy from, one to copy into,
# and a second copy of the destination for the command line.
source_world=$scratch/source
dest_world=$scratch/dest
cli_world=$scratch/cli
"$cli" make-sample "$source_world" --facet 2 --seed 1 >/dev/null || fail "make-sample failed"
"$cli" make-sample "$dest_world" --facet 2 --seed 7 >/dev/null || fail "make-sample failed"
mkdir -p "$cli_world"
cp "$dest_world/map2.mul" "$cli_world/map2.mul"
cp "$dest_world/map2.mul" "$scratch/original-map2.mul"

# Everything the programs remember stays in the scratch directory.
export HOME=$scratch/home
export XDG_CONFIG_HOME=$scratch/home/.config
export XDG_STATE_HOME=$scratch/home/.local/state
export XDG_CACHE_HOME=$scratch/home/.cache
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

# Xvfb picks a free display itself and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" \
    >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 15 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY

openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
openbox_pid=$!
# The desktops are there once openbox manages the screen.
wait_for 15 quietly xdotool get_num_desktops || fail "openbox did not start: $(cat "$scratch/openbox.log")"

window=""
find_window() {
    kill -0 "$kestrel_pid" 2>/dev/null || fail "Kestrel ended before showing its window"
    window=$(xdotool search --onlyvisible --name '^Kestrel$' | head -n 1)
    [ -n "$window" ]
}
# Starts Kestrel and waits for its window.
# Variables given (NAME=VALUE) go into the program's environment.
launch() {
    (cd "$scratch" && exec env QT_QPA_PLATFORM=xcb "$@" "$kestrel") >>"$scratch/kestrel.log" 2>&1 &
    kestrel_pid=$!
    window=""
    wait_for 30 find_window
    [ -n "$window" ] || fail "no Kestrel window appeared"
    xdotool windowactivate --sync "$window" || fail "the Kestrel window could not be activated"
}
# Alt+Q quits, and the program ends with status 0. Until it is waited for,
# an ended child stays as a zombie ("Z").
ended() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
    [[ $state == Z* ]]
}
# Work that has not ended yet (a copy's last syncs on a slow disk) makes
# Alt+Q ask whether to cancel it: the answer No keeps it running, and Alt+Q
# is pressed again once it had time to end.
quit() {
    local tries=5
    while :; do
        xdotool key --clearmodifiers alt+q
        wait_for 10 ended "$kestrel_pid" && break
        tries=$((tries - 1))
        if [ "$tries" -gt 0 ] && [ "$(kestrel_windows)" -gt 1 ]; then
            echo "Alt+Q asked whether to cancel work still running; answered No"
            import -window root "$shots/quit-question.png" 2>/dev/null
            xdotool key --clearmodifiers Escape
            sleep 2
            continue
        fi
        echo "Windows on the screen: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
        echo "Kestrel's threads (state, wait channel):"
        for task in /proc/"$kestrel_pid"/task/*; do
            echo "  $(awk '{print $3}' "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null) $(cat "$task/comm" 2>/dev/null)"
        done
        fail "Kestrel still runs after Alt+Q"
    done
    wait "$kestrel_pid"
    local status=$?
    kestrel_pid=""
    [ "$status" -eq 0 ] || fail "Kestrel ended with status $status"
}
# Windows named Kestrel: the dialog, and any message box over it.
kestrel_windows() { xdotool search --onlyvisible --name '^Kestrel$' | wc -l; }
export XDG_DATA_HOME=$scratch/home/.local/share

# 1. The first run: no fields remembered and no source map, so the source
# view offers the sample worlds (Alt+W presses its button).
launch
geometry=$(xdotool getwindowgeometry --shell "$window")
width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
import -window "$window" "$shots/first-run.png" || fail "cannot take the screenshot first-run"
xdotool key --clearmodifiers alt+w
samples=$XDG_DATA_HOME/kestrel/samples
sample_views() {
    import -window "$window" "$shots/first-run-world.png" &&
        [ "$(identify -format '%k' "$shots/first-run-world.png[$((width * 40 / 100))x$((height * 30 / 100))+$((width * 55 / 100))+$((height * 35 / 100))]")" -gt 500 ]
}
wait_for 60 test -s "$samples/world7/statics0.mul" || fail "no sample worlds in $samples"
wait_for 30 sample_views || fail "the first run's source view shows no world"
[ "$(kestrel_windows)" -eq 1 ] || fail "a message appeared while the sample worlds were made"
cp "$samples/world7/map0.mul" "$scratch/world7-map0.mul"
xdotool key --clearmodifiers alt+t
sample_changed() { ! cmp -s "$samples/world7/map0.mul" "$scratch/world7-map0.mul"; }
wait_for 30 sample_changed || fail "Transplant right after the first run changed nothing"
sleep 1
# The transplant's summary box: Enter closes it once it has the keyboard.
if [ "$(kestrel_windows)" -gt 1 ]; then
    wait_for 10 eval '[ "$(xdotool getactivewindow 2>/dev/null)" != "$window" ]'
    xdotool key --clearmodifiers Return
    wait_for 10 eval '[ "$(kestrel_windows)" -eq 1 ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]' ||
        fail "the summary closed but the dialog did not get the keyboard back"
fi
echo "First run: sample worlds made and drawn; Transplant changed the second world"
quit
rm -rf "$XDG_CONFIG_HOME"

# 2. Copy Map over typed fields, as the command line does it.
launch
# The window's own size, from the X server.
geometry=$(xdotool getwindowgeometry --shell "$window")
width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
echo "Kestrel's window: ${width}x${height}"
# The form and the map views beside it, within 90% of the 1280 x 800 screen.
{ [ "$width" -ge 900 ] && [ "$width" -le 1152 ] && [ "$height" -ge 400 ] &&
  [ "$height" -le 720 ]; } || fail "the window is ${width}x${height}"

shot() {
    import -window "$window" "$shots/$1.png" || fail "cannot take the screenshot $1"
    local size
    size=$(identify -format '%wx%h' "$shots/$1.png")
    [ "$size" = "${width}x${height}" ] || fail "$1.png is $size, the window ${width}x${height}"
}
# The middle of the map views, in window pixels: the views fill the window's
# right part beside the form, and both halves show a map side by side.
region_w=$((width * 40 / 100)) region_h=$((height * 30 / 100))
views_region="${region_w}x${region_h}+$((width * 55 / 100))+$((height * 35 / 100))"

# Opened with the defaults, whose files do not exist: the views say so.
xdotool key --clearmodifiers alt+b
sleep 0.5
shot opened

# Each field takes the focus in tab order with its text selected; typing
# replaces it. The order: StaIdx0.mul, Statics0.mul, Map0.mul (source),
# Items.wsc, Map0.mul (destination), Min. X, Min. Y, Max. X, Max. Y, Off X,
# Off Y, Off Z.
fields=("$source_world/staidx2.mul" "$source_world/statics2.mul" "$source_world/map2.mul"
        "$scratch/items.wsc" "$dest_world/map2.mul"
        600 500 1000 800 1500 1000 -3)
for text in "${fields[@]}"; do
    xdotool key --clearmodifiers ctrl+a || fail "xdotool key failed"
    xdotool type --delay 4 -- "$text" || fail "xdotool type failed"
    xdotool key --clearmodifiers Tab
done

# The views read the maps a moment after the paths settle: wait until the
# views' middle shows many colours where it had a message on a flat grey.
colours() { identify -format '%k' "$1[$views_region]"; }
opened_colours=$(colours "$shots/opened.png")
views_drawn() {
    shot filled
    [ "$(colours "$shots/filled.png")" -gt 500 ]
}
wait_for 30 views_drawn || fail "the map views show no map (colours: $(colours "$shots/filled.png"), $opened_colours before)"
# Drawing may still be finishing: a last look once it settles.
sleep 1
shot filled
filled_colours=$(colours "$shots/filled.png")
changed=$(compare -metric AE "$shots/opened.png[$views_region]" "$shots/filled.png[$views_region]" \
          null: 2>&1 >/dev/null)
changed=$(printf '%.0f' "$changed") || fail "compare said '$changed'"
region_pixels=$((region_w * region_h))
echo "Map views' middle: $opened_colours colours with no map, $filled_colours with the maps; $changed of $region_pixels pixels changed"
[ "$opened_colours" -lt 300 ] || fail "the views showed $opened_colours colours with no map"
[ "$((changed * 2))" -gt "$region_pixels" ] || fail "only $changed of $region_pixels pixels changed"

# The status line: the pointer over the source view names the cell under it.
# The text appears below the views, whole and clear of the window's edge.
xdotool mousemove --window "$window" 0 0
sleep 0.3
shot before-pointing
xdotool mousemove --window "$window" "$((width * 62 / 100))" "$((height / 2))"
sleep 0.5
shot pointing
compare -highlight-color white -lowlight-color black -compose src \
    "$shots/before-pointing.png" "$shots/pointing.png" "$scratch/pointing-diff.png" 2>/dev/null
status_box=$(identify -format '%@' "$scratch/pointing-diff.png")
echo "What the pointer changed: $status_box"
if [[ ! $status_box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
    fail "pointing at the map changed nothing"
fi
box_w=${BASH_REMATCH[1]} box_h=${BASH_REMATCH[2]} box_x=${BASH_REMATCH[3]} box_y=${BASH_REMATCH[4]}
# One line of text: as tall as its glyphs, a few words wide, below the
# views' middle, and a margin away from the bottom edge.
{ [ "$box_h" -ge 7 ] && [ "$box_h" -le 30 ]; } || fail "the status line's text is $box_h pixels tall"
[ "$box_w" -ge 100 ] || fail "the status line's text is $box_w pixels wide"
[ "$box_x" -ge "$((width / 2))" ] || fail "the status line starts at x $box_x, left of the views"
[ "$box_y" -ge "$((height * 70 / 100))" ] || fail "the status line is at y $box_y, not below the views"
[ "$((box_y + box_h))" -le "$((height - 8))" ] ||
    fail "the status line's text ends at y $((box_y + box_h)), at the window's bottom edge ($height)"

# Copy Map, as the command line does it with the same numbers.
"$cli" copy-map --source-map "$source_world/map2.mul" --dest-map "$cli_world/map2.mul" \
    --min-x 600 --min-y 500 --max-x 1000 --max-y 800 --off-x 1500 --off-y 1000 --off-z=-3 \
    >/dev/null || fail "kestrel-cli copy-map failed"
cmp -s "$cli_world/map2.mul" "$scratch/original-map2.mul" &&
    fail "kestrel-cli copy-map left the destination as it was"

xdotool key --clearmodifiers alt+m
wait_for 20 cmp -s "$dest_world/map2.mul" "$cli_world/map2.mul" ||
    fail "after Copy Map the destination differs from kestrel-cli's copy ($(cmp "$dest_world/map2.mul" "$cli_world/map2.mul" 2>&1))"
echo "Copy Map wrote the same bytes as kestrel-cli copy-map"
sleep 0.5
shot copied

quit

# The fields of the next runs, as Kestrel remembers them.
remember() {
    mkdir -p "$XDG_CONFIG_HOME/Kestrel"
    {
        echo "[fields]"
        echo "statics-index=$1"
        echo "statics-data=$2"
        echo "source-map=$3"
        echo "items=$scratch/items.wsc"
        echo "dest-map=$4"
        echo "min-x=$5"
        echo "min-y=$6"
        echo "max-x=$7"
        echo "max-y=$8"
        echo "off-x=$9"
        echo "off-y=${10}"
        echo "off-z=${11}"
    } >"$XDG_CONFIG_HOME/Kestrel/Kestrel.conf"
}
# A large map (Malas's 2560 x 2048, number 3 in its name, which tells the
# size) of random cells, and one of zeros.
large=$scratch/large
mkdir -p "$large/source" "$large/dest"
head -c 16056320 /dev/urandom >"$large/source/map3.mul"
head -c 16056320 /dev/zero >"$large/dest/map3.mul"
# Statics indexes without statics: every entry lookup -1, length 0.
perl -e 'print "\xff\xff\xff\xff" . "\0" x 8 for 1 .. 81920' >"$large/source/staidx3.mul"
: >"$large/source/statics3.mul"
cp "$large/source/staidx3.mul" "$large/source/statics3.mul" "$large/dest/"

# 3. Copy Map within one large map, pressed while its view is still
# loading: it waits for the view's read instead of failing on it.
cp "$large/source/map3.mul" "$scratch/large-before.mul"
remember "$large/absent-staidx3.mul" "$large/absent-statics3.mul" "$large/source/map3.mul" \
    "$large/source/map3.mul" 0 0 2551 2047 8 0 0
launch
xdotool key --clearmodifiers alt+m
moved() { ! cmp -s "$large/source/map3.mul" "$1"; }
wait_for 60 moved "$scratch/large-before.mul" || fail "Copy Map within the large map changed nothing"
sleep 0.5
[ "$(kestrel_windows)" -eq 1 ] || fail "a message appeared for Copy Map pressed while the view was loading"
views_region="$((width * 40 / 100))x$((height * 30 / 100))+$((width * 55 / 100))+$((height * 35 / 100))"
# The status line a little above the window's bottom edge, the row of
# buttons (and the progress bar) under it.
status_region="$((width * 50 / 100))x24+$((width * 48 / 100))+$((height - 58))"
footer_region="$((width * 9 / 100))x20+$((width * 51 / 100))+$((height - 28))"
# Random cells drawn look like noise: far from the flat grey of a message.
large_drawn() {
    shot within-drawn
    local spread
    spread=$(identify -format '%[fx:int(1000*standard_deviation)]' "$shots/within-drawn.png[$views_region]")
    [ "$spread" -gt 150 ]
}
wait_for 30 large_drawn || fail "the large map is not drawn"
sleep 1
xdotool mousemove --window "$window" "$((width * 75 / 100))" "$((height * 50 / 100))"
sleep 0.5
shot within-before
cp "$large/source/map3.mul" "$scratch/large-once.mul"
xdotool key --clearmodifiers alt+m
wait_for 60 moved "$scratch/large-once.mul" || fail "the second Copy Map changed nothing"
differs() {
    local count
    count=$(compare -metric AE "$shots/within-before.png[$1]" "$shots/$2.png[$1]" null: 2>&1 >/dev/null)
    [ "$(printf '%.0f' "$count")" -gt "$3" ]
}
redrawn() {
    shot within-after
    differs "$views_region" within-after 1000 && differs "$status_region" within-after 20
}
wait_for 30 redrawn || fail "after the copy within one map the view or the status line shows the old land"
echo "Copy within one map: pressed while loading without a message; the view and the status line show the moved land"
quit

# 4. A whole-facet transplant with its progress bar, cancelled: a Felucca
# of random cells into one of zeros, large enough to be cancelled midway.
felucca=$scratch/felucca
mkdir -p "$felucca/source" "$felucca/dest"
head -c 89915392 /dev/urandom >"$felucca/source/map0.mul"
head -c 89915392 /dev/zero >"$felucca/dest/map0.mul"
perl -e 'print "\xff\xff\xff\xff" . "\0" x 8 for 1 .. 458752' >"$felucca/source/staidx0.mul"
: >"$felucca/source/statics0.mul"
cp "$felucca/source/staidx0.mul" "$felucca/source/statics0.mul" "$felucca/dest/"
large=$felucca
remember "$large/source/staidx0.mul" "$large/source/statics0.mul" "$large/source/map0.mul" \
    "$large/dest/map0.mul" 0 0 7167 4095 0 0 0
for file in map0.mul staidx0.mul statics0.mul; do
    cp "$large/dest/$file" "$scratch/dest-$file"
done
as_before() {
    for file in map0.mul staidx0.mul statics0.mul; do
        cmp -s "$large/dest/$file" "$scratch/dest-$file" || return 1
    done
}
launch KESTREL_PROGRESS_PAUSE_MS=3
# The transplant box's statics: Alt+R reaches its radio buttons, the two
# fields lie before them.
xdotool key --clearmodifiers alt+r shift+Tab ctrl+a
xdotool type --delay 4 -- "$large/dest/statics0.mul"
xdotool key --clearmodifiers shift+Tab ctrl+a
xdotool type --delay 4 -- "$large/dest/staidx0.mul"
sleep 0.5
shot within-before
xdotool key --clearmodifiers alt+t
# The bar itself, not Cancel beside it: the footer's left part, where only
# the bar is drawn once it shows, holds its fill (the style's highlight
# blue), and two looks apart find the fill grown.
fill() { convert "$shots/$1.png[$footer_region]" -fuzz 25% -fill white -opaque '#308cc6' \
             -fill black +opaque white -format '%[fx:int(mean*w*h)]' info:; }
bar_moving() {
    shot progress && sleep 0.4 && shot progress-later || return 1
    local before after
    before=$(fill progress) after=$(fill progress-later)
    [ "$after" -gt "$before" ]
}
wait_for 10 bar_moving || fail "no moving progress bar while the transplant runs (fill $(fill progress) then $(fill progress-later) pixels)"
# The transplant ends with its summary; Enter closes it once it has the
# keyboard, and the dialog has the keyboard back before Alt+Q.
active_box() {
    local active
    active=$(xdotool getactivewindow 2>/dev/null) || return 1
    [ "$(kestrel_windows)" -gt 1 ] && [ "$active" != "$window" ] &&
        [ "$(xdotool getwindowname "$active")" = Kestrel ]
}
wait_for 60 active_box || fail "the transplant showed no summary"
xdotool key --clearmodifiers Return
dialog_active() { [ "$(kestrel_windows)" -eq 1 ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
wait_for 10 dialog_active || fail "the summary closed but the dialog did not get the keyboard back"
as_before && fail "the transplant left the destination as it was"
quit
# The same transplant into the files as they were, cancelled at once.
for file in map0.mul staidx0.mul statics0.mul; do
    cp "$scratch/dest-$file" "$large/dest/$file"
done
# Each step of progress is slowed, so that the bar shows and Cancel lands
# mid-way on however fast a disk.
launch KESTREL_PROGRESS_PAUSE_MS=3
xdotool key --clearmodifiers alt+r shift+Tab ctrl+a
xdotool type --delay 4 -- "$large/dest/statics0.mul"
xdotool key --clearmodifiers shift+Tab ctrl+a
xdotool type --delay 4 -- "$large/dest/staidx0.mul"
wait_for 30 large_drawn || fail "the large map is not drawn"
sleep 3
xdotool key --clearmodifiers alt+t
# Alt+N presses Cancel as soon as it shows.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.1
    xdotool key --clearmodifiers alt+n
done
sleep 1
wait_for 60 as_before || fail "after Cancel the destination files differ from before"
sleep 2
as_before || fail "after Cancel the destination files changed again"
[ "$(kestrel_windows)" -eq 1 ] || fail "a message appeared after Cancel"
echo "Whole-facet transplant: the progress bar showed while the window repainted; Cancel left the three files as they were"
quit
echo "Kestrel quit with status 0; screenshots in $shots"
