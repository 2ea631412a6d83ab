# make run    builds petrinet and runs it on an example net (EXAMPLE=name picks another)
# make test   builds and runs every test, plainly and under ASan + UBSan
# make bench  builds in release mode and runs the benchmark suite

EXAMPLE ?= records
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: run test bench build clean

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPETRI_WERROR=ON
	$(CMAKE) --build build -j $(JOBS)

run: build
	cd examples/$(EXAMPLE) && ../../build/petrinet

test:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPETRI_WERROR=ON
	$(CMAKE) --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPETRI_WERROR=ON -DPETRI_SANITIZE=ON
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench:
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPETRI_WERROR=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-release -j $(JOBS)
	bash bench/run.sh build-release/petrinet

clean:
	rm -rf build build-asan build-release
