// The tests run as a page would: a window exists before the query library
// loads (it turns interval refetches off where there is none).
(globalThis as { window?: object }).window ??= {};
