# bash completion for the KT7 service tools: nvservice, nvservice-dos, kt7-sim
# and kt7. The package installs this one file under each program's name, so
# that bash-completion loads it for whichever of them is completed first.

# Tests point these at a tree of their own.
_kt7_dev=${_kt7_dev:-/dev}
_kt7_sys=${_kt7_sys:-/sys}

# The serial devices present, one path a line. A ttyS that no UART stands
# behind (type 0 in sysfs) is left out: most PCs have 32 of those.
_kt7_serial_devices() {
    local device name type
    for device in "$_kt7_dev"/ttyS[0-9]* "$_kt7_dev"/ttyUSB[0-9]* "$_kt7_dev"/ttyACM[0-9]* \
                  "$_kt7_dev"/ttyAMA[0-9]* "$_kt7_dev"/rfcomm[0-9]*; do
        [ -e "$device" ] || continue
        name=${device##*/}
        if [[ $name == ttyS* ]]; then
            type=$(cat "$_kt7_sys/class/tty/$name/type" 2>/dev/null) || type=
            [ "$type" = 0 ] && continue
        fi
        printf '%s\n' "$device"
    done
}

# The present ports as nvservice takes them: comN for /dev/ttyS(N-1), the bare
# name for another device under /dev, and only names of at most 11 characters.
_kt7_port_names() {
    local device name
    while IFS= read -r device; do
        name=${device##*/}
        [[ $name == ttyS* ]] && name=com$((${name#ttyS} + 1))
        [ ${#name} -le 11 ] && printf '%s\n' "$name"
    done < <(_kt7_serial_devices)
}

# COMPREPLY from the lines of WORDS that start with the current word.
_kt7_reply() {
    local IFS=$'\n'
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_kt7_nvservice() {
    local current=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] || return 0   # the tool reads one argument only
    if [[ $current == */* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    else
        _kt7_reply "$(_kt7_port_names)"$'\n'"--help"$'\n'"--version" "$current"
    fi
}

_kt7_nvservice_dos() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] && _kt7_reply $'--help\n--version' "${COMP_WORDS[COMP_CWORD]}"
    return 0
}

_kt7_sim() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $previous in
    --link | --nvram | --trace)
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return 0 ;;
    --device)
        _kt7_reply "$(_kt7_serial_devices)" "$current"
        return 0 ;;
    --baud)
        _kt7_reply $'1200\n2400\n9600' "$current"
        return 0 ;;
    --silent-at | --cut | --gap | --reply | --noise-burst | --random-faults | --burst | --write-answer | \
        --latency | --late-at | --dup | --ack-delay)
        return 0 ;;   # a number or a text of the user's own
    esac
    # The switches as kt7-sim --help names them, so that none is missing.
    _kt7_reply "$(_kt7_ask "${COMP_WORDS[0]}" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)" "$current"
}

# kt7 names its commands in "kt7 --help", each command's options in
# "kt7 COMMAND --help" and the ports in "kt7 ports"; the completion asks it.
_kt7_ask() {
    KT7_SYS_ROOT=$_kt7_sys KT7_DEV_ROOT=$_kt7_dev "$@" 2>/dev/null </dev/null
}

_kt7_kt7() {
    local program=${COMP_WORDS[0]} current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        _kt7_reply "$(_kt7_ask "$program" --help | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')"$'\n--help\n--version' \
            "$current"
        return 0
    fi
    local command=${COMP_WORDS[1]}
    case $previous in
    --log | -o | --output | --backup)
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return 0 ;;
    --lang)
        _kt7_reply $'de\nen' "$current"
        return 0 ;;
    --form)
        _kt7_reply $'console\ndos' "$current"
        return 0 ;;
    --listen)
        return 0 ;;  # an address to type, nothing to offer
    esac
    if [[ $current == -* ]]; then
        _kt7_reply "$(_kt7_ask "$program" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)" "$current"
        return 0
    fi
    # The operand's place, options and their values not counted.
    local index place=0
    for ((index = 2; index < COMP_CWORD; index++)); do
        case ${COMP_WORDS[index]} in
        --log | -o | --output | --backup | --lang | --form | --listen) index=$((index + 1)) ;;
        help) ;;
        -*) ;;
        *) place=$((place + 1)) ;;
        esac
    done
    local ports
    ports=$(_kt7_ask "$program" ports | sed -n 's/^ *\([^ ]*\).*/\1/p')
    case $command:$place in
    read:0 | verify:0 | write:0 | get:0 | set:0 | show:0 | serve:0)
        # A port may be a path of one's own (a link to a by-id name, a pty).
        _kt7_reply "$ports" "$current"
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$current") ;;
    diff:0 | diff:1)
        # shellcheck disable=SC2001  # a prefix on every line, not one replacement
        _kt7_reply "$(sed 's/^/port:/' <<<"$ports")" "$current"
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$current") ;;
    verify:1 | write:1 | report:0)
        mapfile -t COMPREPLY < <(compgen -f -- "$current") ;;
    esac
    return 0
}

complete -F _kt7_nvservice nvservice
complete -F _kt7_nvservice_dos nvservice-dos
complete -F _kt7_sim kt7-sim
complete -F _kt7_kt7 kt7
