#!/usr/bin/env bash
# A converter that is a host program uses the search path it is given: a
# shell script installed as TARVO runs a program installed beside the tool
# by its name alone, and the host directories of the search path are still
# on it.  The table: the search path kestra is started with, and the PATH
# the converter must see.
. "$(dirname "$0")/stages_lib.sh"
stages_setup "$@"
install_at KESTRA
bin="$work/c/KESTRA/BIN"
cat >"$bin/TARVO" <<SCRIPT
#!/bin/sh
# Records what a program found by name says, and the search path.
{
    kestra-helper "\$1"
    echo "PATH=\$PATH"
} >>"$work/converter.log"
SCRIPT
printf '#!/bin/sh\necho "helper beside the tool ran for $1"\n' >"$bin/kestra-helper"
chmod +x "$bin/TARVO" "$bin/kestra-helper"

while IFS='|' read -r given want; do
    rm -f "$work/converter.log"
    search_path=$given
    run_kestra KESTRA 'E:\PUMPS' 300 'F:\PUMPS'
    expect_eq "$status" 0 "exit status with PATH=$given"
    expect_eq "$(cat "$work/converter.log")" "$(printf '%s\n' \
        "helper beside the tool ran for -p" "PATH=${want//@/$bin}" \
        "helper beside the tool ran for -l" "PATH=${want//@/$bin}")" "the converter's runs with PATH=$given"
done <<'CASES'
/usr/local/bin:/usr/bin:/bin|@:/usr/local/bin:/usr/bin:/bin
Z:\usr\local\bin;/usr/bin:/bin|@:/usr/local/bin:/usr/bin:/bin
Z:\usr\local\bin;Q:\UNMAPPED;;Z:\usr\bin;Z:\bin|@:/usr/local/bin:/usr/bin:/bin
CASES
echo "ok"
