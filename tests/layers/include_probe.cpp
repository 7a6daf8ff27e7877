// Built only by the layer tests, as part of one library: includes the header the test names,
// which must build when it lies in that library's folder or below and fail when above.
#include LAYER_PROBE_HEADER
