# Two entry points for people; everything else is CMake presets.
#   make demo   install what building needs, build what the demo runs, run the suite's main job against
#               the controller model
#   make check  install what building and testing need, build with ASan+UBSan, build the product (tools,
#               plug-ins, the demo's stand-in) in the demo's optimised configuration too (some warnings,
#               also errors, only the optimiser finds, and what builds without the test packages'
#               CMake modules), run every test (2 x JOBS ctest slots: a test that keeps a core busy
#               takes two, one that mostly sleeps through time-outs one)
.PHONY: demo check

JOBS ?= $(shell nproc)

demo:
	scripts/install-deps build
	cmake --preset demo
	cmake --build --preset demo -j $(JOBS)
	scripts/demo build/demo/bin

check:
	scripts/install-deps check
	cmake --preset check
	cmake --build --preset check -j $(JOBS)
	cmake --preset demo
	cmake --build --preset demo -j $(JOBS) --target product
	ctest --preset check -j $$((2 * $(JOBS)))
