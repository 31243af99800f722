/* A Cortex-M0 board's firmware: counts a pattern out to a port, for ever. */
#include <stdint.h>

static const uint8_t pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

int main(void) {
  volatile uint8_t *const port = (volatile uint8_t *)0x50000000u;
  for (unsigned i = 0;; i = (i + 1) % sizeof pattern)
    *port = pattern[i];
}
