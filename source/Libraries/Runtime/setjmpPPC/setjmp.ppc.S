/* _ppcsetjmp and _ppclongjmp on 32-bit PowerPC.

   The JumpBuffer holds, in words: 0 the link register (the return address
   of the _ppcsetjmp call), 1 the stack pointer r1, 2 r2 (the current task),
   3 the condition register, 4 to 22 r13 to r31. The module is integer-only,
   so no floating-point register is kept. The long jump restores only the
   non-volatile condition fields cr2, cr3 and cr4 and leaves the other five
   as they are. */

	.text

/* int _ppcsetjmp(JumpBuffer *buffer): r3 = buffer; returns 0. */
	.globl	_ppcsetjmp
	.type	_ppcsetjmp, @function
	.align	2
_ppcsetjmp:
	mflr	0
	stw	0, 0(3)
	stw	1, 4(3)
	stw	2, 8(3)
	mfcr	0
	stw	0, 12(3)
	stmw	13, 16(3)
	li	3, 0
	blr
	.size	_ppcsetjmp, . - _ppcsetjmp

/* void _ppclongjmp(JumpBuffer *buffer, int value): r3 = buffer, r4 = value;
   the saved call returns value, or 1 when value is 0. */
	.globl	_ppclongjmp
	.type	_ppclongjmp, @function
	.align	2
_ppclongjmp:
	lwz	0, 0(3)
	mtlr	0
	lwz	1, 4(3)
	lwz	2, 8(3)
	lwz	0, 12(3)
	mtcrf	0x38, 0
	lmw	13, 16(3)
	/* r3 = value + (value == 0), through the carry so that no condition
	   field changes: 0 - value carries only for value 0. */
	subfic	0, 4, 0
	addze	3, 4
	blr
	.size	_ppclongjmp, . - _ppclongjmp

	.section .note.GNU-stack, "", %progbits
