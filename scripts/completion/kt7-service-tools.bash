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
    COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_kt7_nvservice() {
    local current=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] || return 0   # the tool reads one argument only
    if [[ $current == */* ]]; then
        COMPREPLY=($(compgen -f -- "$current"))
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
        COMPREPLY=($(compgen -f -- "$current"))
        return 0 ;;
    --device)
        _kt7_reply "$(_kt7_serial_devices)" "$current"
        return 0 ;;
    --baud)
        _kt7_reply $'1200\n2400\n9600' "$current"
        return 0 ;;
    --silent-at | --cut | --gap | --reply | --noise-burst | --random-faults)
        return 0 ;;   # a number or a text of the user's own
    esac
    _kt7_reply $'--link\n--device\n--nvram\n--trace\n--baud\n--silent\n--silent-at\n--cut\n--gap\n--reply\n--no-store\n--noise-burst\n--noise\n--random-faults\n--help\n--version' "$current"
}

complete -F _kt7_nvservice nvservice
complete -F _kt7_nvservice_dos nvservice-dos
complete -F _kt7_sim kt7-sim
