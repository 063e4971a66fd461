#!/bin/sh
# A stand-in for the extractor program in tests. It follows the program's contract (page URL as
# the only argument, one JSON object on standard output, EXTRACTOR_* in the environment) and
# never touches the network: the test writes what it should do into the data folder.
#
#   $EXTRACTOR_DATA_DIR/fake_mode     answer (default) | crash | hang | empty | garbage | file
#   $EXTRACTOR_DATA_DIR/fake_answer   the JSON object to print (answer) or to write (file)
#
# Every run appends its arguments and its cookies to $EXTRACTOR_DATA_DIR/fake_calls.
dir="$EXTRACTOR_DATA_DIR"
printf '%s\tcookies=%s\n' "$*" "$EXTRACTOR_COOKIES" >>"$dir/fake_calls"
mode=$(cat "$dir/fake_mode" 2>/dev/null || echo answer)
case "$mode" in
crash) kill -SEGV $$ ;;
hang) exec sleep 600 ;;
empty) exit 0 ;;
garbage) echo 'this is not {json'; exit 0 ;;
file) cat "$dir/fake_answer" >"$EXTRACTOR_OUTPUT_FILE"; exit 0 ;;
*) cat "$dir/fake_answer" ;;
esac
