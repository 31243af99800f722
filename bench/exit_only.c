/* The least a process can be: no C library, one system call to exit. What
   every tool pays merely to exist is measured against this. */
void _start(void) {
  __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");
  __builtin_unreachable();
}
