# make run      builds the two programs and runs petrinet on an example net
#               (EXAMPLE=name picks another); needs no GoogleTest
# make test     builds everything and runs every test, plainly and under ASan + UBSan
# make bench    builds in release mode and runs the benchmark suite
# make bench-explore  the state-space explorer's benchmark (states/s, arcs/s, bytes/state)
# make bench-mcc  the contest's instances (../shared/mcc) with every examination:
#               answers against the oracles, states/s; MAX_SECONDS (default 60) each;
#               first the states/s of Philosophers-COL and TokenRing-COL grown
#               beside the dining philosophers' benchmark net
# make bench-mpi      petrinet-explore-mpi at 1 to 8 ranks beside the threaded explorer (philosophers 12, 13, an MCC instance)
# make fuzz     builds the libFuzzer targets with clang and runs them all for
#               FUZZ_SECONDS (default 600) on JOBS cores; the corpus stays
#               in build-fuzz/corpus/ from run to run
# make install  release build of the programs, installed below PREFIX
#               (default /usr/local; DESTDIR is honoured)

EXAMPLE ?= records
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 600

MAX_SECONDS ?= 60

.PHONY: run test bench bench-explore bench-mcc bench-mpi build install fuzz clean

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPETRI_WERROR=ON
	$(CMAKE) --build build -j $(JOBS)

# Only the programs: the tests' libraries need not be installed to run a net.
run:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPETRI_WERROR=ON
	$(CMAKE) --build build -j $(JOBS) --target petrinet petrinet-inspect
	cd examples/$(EXAMPLE) && ../../build/petrinet

install:
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPETRI_WERROR=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-release -j $(JOBS) --target petrinet petrinet-inspect
	$(CMAKE) --install build-release --prefix "$(PREFIX)"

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

bench-explore:
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPETRI_WERROR=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-release -j $(JOBS)
	bash bench/explore.sh build-release/petrinet-inspect

bench-mcc:
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPETRI_WERROR=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-release -j $(JOBS)
	bash bench/mcc_speed.sh build-release/petrinet-inspect
	TABLE=1 MAX_SECONDS=$(MAX_SECONDS) MAX_STATES=100000000 bash tests/mcc/run.sh build-release/petrinet-inspect

bench-mpi:
	$(CMAKE) -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPETRI_WERROR=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-release -j $(JOBS)
	bash bench/mpi.sh build-release/petrinet-explore-mpi build-release/petrinet-inspect

fuzz:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPETRI_WERROR=ON -DPETRI_FUZZ=ON -DPETRI_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build build-asan build-release build-fuzz
