# The i686 and arm64 configurations, and any other Linux cross build: the
# host's whole suite built for the target, with GoogleTest built alongside
# for it (cross_googletest.cmake), run under the toolchain's emulator when
# it has one (arm64: qemu-user; i686 runs natively). Where the programs need
# an emulator, the consumer project is left out.
include(host.cmake)
