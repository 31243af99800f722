/* A Z80 machine's ROM: counts a pattern out to a port, for ever. */
__sfr __at 0x10 port;

static const unsigned char pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

void main(void) {
  for (unsigned char i = 0;; i = (i + 1) & 7)
    port = pattern[i];
}
