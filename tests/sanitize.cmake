# The sanitize configuration: the host's tests, built and run with
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset), so
# that every row and test also checks for memory and arithmetic faults.
include(host.cmake)
