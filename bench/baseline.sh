#!/bin/sh
# The work of one migration as a user would script it with mkdir, cp and
# the converter: make the project and its two database directories, copy
# the installed DBD and IMP files into both, duplicate WDN.DBD as
# NUVDB.DBD, and run the converter once for each database.
#
#   baseline.sh PROGRAM_DIR DATA_DIR TARGET_DIR SOURCE REVISION DOS_TARGET [sync | floor PROGRAM]
#
# The first three are host directories; SOURCE and DOS_TARGET are the DOS
# paths the converter is given, as the tool gives them.  With "sync" the
# copies are followed by sync -f of the target's file system, as a user
# who wants them on the disk before the converter runs would do.  With
# "floor" the copies are made by the floor PROGRAM (bench/floor.cc) in one
# process, each file whole or absent, the least a durable migration costs.
set -e
prog=$1
data=$2
target=$3
source=$4
revision=$5
dos_target=$6
durable=${7:-}

if [ "$durable" = floor ]; then
    "$8" "$target" "$prog" "$data"
else
    mkdir -p "$target/db_inst" "$target/db_type"
    for db in db_type db_inst; do
        cp "$prog"/*.DBD "$target/$db/"
        # As many files as a command line cannot hold go by find.
        find "$data" -maxdepth 1 -name '*.DBD' -exec cp -t "$target/$db/" {} +
        cp "$target/$db/WDN.DBD" "$target/$db/NUVDB.DBD"
    done
    for db in db_type db_inst; do
        cp "$prog"/*.IMP "$target/$db/"
        cp "$data"/*.IMP "$target/$db/"
    done
    [ "$durable" != sync ] || sync -f "$target"
fi

export WD=XXXXXXXXXXXXXXXXXXXXXXX IMP=XXXXXXXXXXXXXXXXXXXXXXX
"$prog/TARVO" -p "$source" "$revision" "$dos_target\\db_type"
"$prog/TARVO" -l "$source" "$revision" "$dos_target\\db_inst"
