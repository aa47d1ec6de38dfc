/* Results built in steps that may raise. The filling runs inside an inner
   handler of the calling thread: a raise lands here first, the partial
   result is dropped, and the same message is raised again to the handler
   that was innermost before, so the raise ends where it would have ended
   and nothing is printed twice. */
#include "osal/runtime.h"
#include "Libraries/Runtime/zemBuild.h"
#include "Libraries/Runtime/zemMsgDefs.h"

/* The result lives in the caller's frame, and nothing local changes after
   _ppcsetjmp, so all of it is intact after the long jump. */
void zemBuild(Pointer *result, void (*fill)(Pointer *result, Pointer data), Pointer data,
	      void (*drop)(Pointer result))
{
	ThreadContext *context = zemGetThreadContext();
	JumpBuffer *outer = context->handler;
	JumpBuffer buffer;

	if (outer == 0) {
		fill(result, data);
		return;
	}
	context->handler = &buffer;
	if (_ppcsetjmp(&buffer) != 0) {
		context->handler = outer;
		drop(*result);
		msgJumpToHandler(context->raisedMessage);
	}
	fill(result, data);
	context->handler = outer;
}
