/* Masking of local interrupts. The stand-in reports any sleep made while
   they are masked. */
#ifndef _ASM_SYSTEM_H
#define _ASM_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Masks local interrupts and returns the previous state. */
unsigned long local_irq_save_flags(void);
/* Puts back a state that local_irq_save_flags returned. */
void local_irq_restore_flags(unsigned long flags);

#ifdef __cplusplus
}
#endif

#define local_irq_save(flags) ((flags) = local_irq_save_flags())
#define local_irq_restore(flags) local_irq_restore_flags(flags)

#endif
