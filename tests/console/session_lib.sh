# shellcheck shell=bash
# shellcheck disable=SC2154  # expected and work come from lib.sh, sourced first
# The reference session R, B, S, L, W, V, P, E, X. Its input, transcript, log,
# wire trace and files lie in expected/session*; any build of nvservice that
# talks to kt7-sim can be run through it (source lib.sh first).
#
#   session_prepare                    files of the session into the work folder
#   session_sim_options                kt7-sim options: its memory and trace files
#   session_compare TRANSCRIPT PORT [crlf]
#                                      compares transcript, kt7.log, the files
#                                      written, the wire trace and, after
#                                      stopping the simulator, its memory

session_prepare() {
    cp "$expected/session-load.txt" load.txt
    cp "$expected/session-nvram-before.txt" nvram.txt
    rm -f trace.bin kt7.log saved.txt ger.txt eng.txt
}

session_sim_options() {
    echo "--nvram $work/nvram.txt --trace $work/trace.bin"
}

session_input() {
    echo "$expected/session.stdin"
}

session_compare() {
    local transcript=$1 port=$2 form=${3:-}
    stop_sim  # it writes its memory file out as it ends
    same_transcript "session transcript" "$expected/session.transcript" "$transcript" "$port" "$form"
    same_log "session kt7.log" "$expected/session.log" kt7.log "$port"
    expect_same_bytes "session saved file (the controller's first memory)" "$expected/session-nvram-before.txt" saved.txt
    expect_same_bytes "session German report" "$expected/session-ger.txt" ger.txt
    expect_same_bytes "session English report" "$expected/session-eng.txt" eng.txt
    expect_same_bytes "session wire bytes" "$expected/session.trace" trace.bin
    expect_same_bytes "session controller memory after the write" "$expected/session-load.txt" nvram.txt
}
