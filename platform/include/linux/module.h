/* Module glue: the export table and the module's information strings. */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

/* One entry of a module's export table. */
struct kernel_symbol {
	unsigned long value;
	const char *name;
};

#define __MODULE_STRING_(x) #x
#define __MODULE_STRING(x) __MODULE_STRING_(x)

/* Adds sym to the module's export table (section __ksymtab), through which
   the module loader resolves other modules' references. */
#define EXPORT_SYMBOL(sym)                                                  \
	static const struct kernel_symbol __ksymtab_##sym                   \
		__attribute__((used, section("__ksymtab"), aligned(4))) =   \
		{ (unsigned long)&(sym), #sym }

/* Adds "tag=info" to the module's information section. */
#define MODULE_INFO(tag, info)                                              \
	static const char __modinfo_##tag[]                                 \
		__attribute__((used, section(".modinfo"), aligned(1))) =    \
		__MODULE_STRING(tag) "=" info

#define MODULE_LICENSE(text) MODULE_INFO(license, text)
#define MODULE_DESCRIPTION(text) MODULE_INFO(description, text)

#endif
