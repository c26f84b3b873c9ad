/* The C interface of the maker's update library libhubrex.so (loaded with dlopen from
 * the program folder). Every in-out text is a zero-terminated UTF-8 string in a buffer of
 * HUBREX_BUFFER_SIZE bytes owned by the caller; 0 means success. */
#ifndef VELMORA_HOST_HUBREX_API_H
#define VELMORA_HOST_HUBREX_API_H

#ifdef __cplusplus
extern "C" {
#endif

#define HUBREX_BUFFER_SIZE 102400

typedef int (*HubrexInitializeAuthorizeFn)(char* func_params);
typedef void (*HubrexFinalizaAuthorizeFn)(void);
typedef int (*HubrexCheckUpdateInfoFn)(const char* nsrsbh, const char* product_lst, char* update_info_lst,
                                       char* func_params);
typedef int (*HubrexUpgradeOnlineFn)(const char* nsrsbh, const char* product_lst, const char* entry_names,
                                     char* func_params);

#ifdef __cplusplus
}
#endif

#endif
