/* Call chains that the stack check must refuse: five frames of 496 bytes
   (too deep for the budget), a recursion without a bound (and one counted
   by the bound of the fixture's allowances), a call through a pointer
   without an allowance, a frame of dynamic size. */
#define KEEP __attribute__((noinline))

typedef int (*Step)(int);

extern "C" int consume(volatile char *bytes, int n);

KEEP static int leaf(int n)
{
	volatile char bytes[480];
	return consume(bytes, n);
}

KEEP static int third(int n)
{
	volatile char bytes[480];
	return consume(bytes, leaf(n));
}

KEEP static int second(int n)
{
	volatile char bytes[480];
	return consume(bytes, third(n));
}

KEEP static int first(int n)
{
	volatile char bytes[480];
	return consume(bytes, second(n));
}

KEEP int tooDeep(int n)
{
	volatile char bytes[480];
	return consume(bytes, first(n));
}

KEEP int fibonacci(int n)
{
	return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2);
}

KEEP int unbounded(int n)
{
	return n < 2 ? 1 : unbounded(n / 2) * unbounded(n - 2) + n;
}

KEEP int throughPointer(Step step, int n)
{
	return step(n) + 1;
}

KEEP int dynamicFrame(int n)
{
	volatile char *bytes = (volatile char *)__builtin_alloca(n);
	return consume(bytes, n);
}
