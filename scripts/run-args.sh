# The configuration of the run command's tree (scripts/run.sh), shared with
# the check that every source compiles on its own (scripts/check-sources.sh).
RUN_TREE=build/release
RUN_CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_BUILD_TESTS=OFF -DHUB_BUILD_BENCH=OFF)
