# Two entry points for people; everything else is CMake presets.
#   make demo   install what is missing, build, run the suite's main job against the controller model
#   make check  install what is missing, build with ASan+UBSan and the optimised configuration too
#               (some warnings, also errors, only the optimiser finds), run every test
.PHONY: demo check

JOBS ?= $(shell nproc)

demo:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	scripts/demo build/release/bin

check:
	scripts/install-deps
	cmake --preset check
	cmake --build --preset check -j $(JOBS)
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	ctest --preset check -j $(JOBS)
