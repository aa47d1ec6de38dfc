/* _ppcsetjmp and _ppclongjmp on 32-bit x86.

   The JumpBuffer holds, in words: 0 the return address of the _ppcsetjmp
   call, 1 the caller's stack pointer after that return, 2 to 5 the
   callee-saved registers ebx, esi, edi and ebp. The other words are not
   used. */

	.text

/* int _ppcsetjmp(JumpBuffer *buffer); returns 0. */
	.globl	_ppcsetjmp
	.type	_ppcsetjmp, @function
	.p2align 4
_ppcsetjmp:
	movl	4(%esp), %eax
	movl	(%esp), %ecx
	movl	%ecx, 0(%eax)
	leal	4(%esp), %ecx
	movl	%ecx, 4(%eax)
	movl	%ebx, 8(%eax)
	movl	%esi, 12(%eax)
	movl	%edi, 16(%eax)
	movl	%ebp, 20(%eax)
	xorl	%eax, %eax
	ret
	.size	_ppcsetjmp, . - _ppcsetjmp

/* void _ppclongjmp(JumpBuffer *buffer, int value): the saved call returns
   value, or 1 when value is 0. */
	.globl	_ppclongjmp
	.type	_ppclongjmp, @function
	.p2align 4
_ppclongjmp:
	movl	4(%esp), %edx
	movl	8(%esp), %eax
	testl	%eax, %eax
	jnz	1f
	movl	$1, %eax
1:
	movl	8(%edx), %ebx
	movl	12(%edx), %esi
	movl	16(%edx), %edi
	movl	20(%edx), %ebp
	movl	4(%edx), %esp
	jmp	*0(%edx)
	.size	_ppclongjmp, . - _ppclongjmp

	.section .note.GNU-stack, "", @progbits
