// A module for the loading tests: one export that says which copy was loaded.
extern "C" __attribute__((visibility("default"))) int PairscopeProbeValue() {
    return PROBE_VALUE;
}
