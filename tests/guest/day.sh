# shellcheck shell=dash
# day.sh PORT FOLDER [PORT_SEEN_FROM_FOLDER]: a day's work on one port into FOLDER, the same on the
# host against a pseudo-terminal and in the guest against its drivers, so
# that the two come out byte for byte alike: kt7 read, verify, write and
# verify again, then nvservice's R, S, L, W and V. Needs changed.txt and
# before.txt in the working folder; KT7_BIN names the programs' folder.
# nvservice runs in FOLDER, for its kt7.log: a relative port path is given as
# seen from there.
port=$1
folder=$2
port_in_folder=${3:-$1}
mkdir -p "$folder"

step() {
    name=$1
    shift
    "$KT7_BIN/kt7" "$@" </dev/null >"$folder/$name.out" 2>"$folder/$name.err"
    echo $? >"$folder/$name.rc"
}

step read read "$port" -o "$folder/read.txt"
step verify verify "$port" changed.txt
step write write "$port" changed.txt --yes --backup "$folder/backup.txt"
step verify-after verify "$port" changed.txt
cp before.txt "$folder/before.txt"
cd "$folder" || exit 1
printf 'R\nS\nsaved.txt\nL\nbefore.txt\nW\nV\nX\n' | "$KT7_BIN/nvservice" "$port_in_folder" >nvservice.out 2>&1
echo $? >nvservice.rc
