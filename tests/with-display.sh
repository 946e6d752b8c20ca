#!/bin/sh
# Runs a GUI test on the display in $DISPLAY, or under a private Xvfb when there is none.
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
if [ -n "$DISPLAY" ]; then exec "$@"; fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
