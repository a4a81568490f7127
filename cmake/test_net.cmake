# Loopback addresses for tests: every test that listens or connects gets a 127.A.B prefix of
# its own from this one allocator, so that `ctest -j` never runs two tests on one address. The
# Win32 and fuzz presets take their prefixes from other ranges: the suites may run at once.
if(CMAKE_CROSSCOMPILING)
    set_property(GLOBAL PROPERTY ZELOE_NEXT_TEST_NET 30000)
elseif(ZELOE_FUZZ)
    set_property(GLOBAL PROPERTY ZELOE_NEXT_TEST_NET 15000)
else()
    set_property(GLOBAL PROPERTY ZELOE_NEXT_TEST_NET 0)
endif()
function(zeloe_test_net out)
    get_property(n GLOBAL PROPERTY ZELOE_NEXT_TEST_NET)
    math(EXPR next "${n} + 1")
    set_property(GLOBAL PROPERTY ZELOE_NEXT_TEST_NET ${next})
    math(EXPR a "100 + ${n} / 250")
    math(EXPR b "${n} % 250 + 1")
    set(${out} "127.${a}.${b}" PARENT_SCOPE)
endfunction()
