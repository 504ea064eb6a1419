# Checks that go on after a failure, so that one run of a test reports all of them. Source it, check
# with check_failed and expect_equal, and end with report_checks.
failures=0

check_failed()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_equal() # description expected actual
{
    [[ "$2" == "$3" ]] || check_failed "$1: expected '$2', got '$3'"
}

# Ends the test with the count of failures, if there were any: for checks that later ones depend on.
stop_if_failed()
{
    if ((failures != 0)); then
        echo "$failures failure(s)"
        exit 1
    fi
}

# report_checks <what passed>: the count of failures and status 1, or the message.
report_checks()
{
    stop_if_failed
    echo "$1"
}
