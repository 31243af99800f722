# The sanitize configuration: the host's tests, built and run with
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset), so
# that every case also checks for memory and arithmetic faults.
include(host.cmake)
