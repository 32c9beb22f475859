/*
 * An example host of the library through its C interface: draws an effect
 * over still images and writes the results as PNG files.
 *
 *     zvl_example --resources <dir> [--effect <folder>] --out <dir> <image>...
 *
 * It renders off screen: a surfaceless EGL context and a framebuffer of the
 * image's size stand for a window. Each image stands for a camera that looks
 * at a still scene: it is pushed as camera frames until the player draws one
 * of them; the framebuffer is read back and written to <out>/<name>.png, top
 * row first; the <out> folder is made when missing. Without --effect the
 * empty effect shows the images as they are.
 *
 * PNG pictures are read and written with libpng, at its fastest compression
 * (the host's time per picture is mostly PNG work otherwise); other picture
 * formats are read with stb_image. While the library draws one picture, a
 * few threads decode the next ones and a few encode the ones before; files
 * are still written one after the other, in the order given.
 *
 * Exit status: 0 success; 1 bad arguments or a failure of the host itself
 * (EGL, decoding, writing, a frame that is not drawn within 5 s); 2 an error
 * from the library (a zvl_error or a message to the effect manager's error
 * listener), printed first.
 */
#define _XOPEN_SOURCE 700

#include <zvl/c_api.h>

#include "surfaceless_egl.h"

#include <EGL/egl.h>
#include <GL/glcorearb.h>

#include <png.h>
#include <stb_image.h>
#include <zlib.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { exit_host_failure = 1, exit_library_error = 2 };
/* The most pictures decoded, and the most encoded, at once. */
enum { max_workers = 3 };

/* How long an image may take to be drawn. */
static const double draw_timeout_seconds = 5.0;
/* The longest the host waits between two frames of one image: a 30 fps
 * camera. */
static const double camera_frame_seconds = 1.0 / 30.0;

struct options {
    const char* resources;
    const char* effect; /* NULL: the empty effect */
    const char* out;
    char** images;
    int image_count;
};

/* The few OpenGL calls the host makes itself, looked up through EGL. */
struct gl {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
    PFNGLVIEWPORTPROC viewport;
    PFNGLPIXELSTOREIPROC pixel_store;
    PFNGLREADPIXELSPROC read_pixels;
};

struct target {
    GLuint framebuffer;
    GLuint colour;
    int width;
    int height;
};

struct egl {
    EGLDisplay display;
    EGLContext context;
    EGLSurface surface;
};

/* Set by the error listener, which may run on a library thread. */
static atomic_int library_errors;

static const char effect_error_prefix[] = "Effect loading error. ";

static void on_effect_error(const char* domain, const char* message, void* user_data)
{
    (void)domain;
    (void)user_data;
    /* Some messages carry the prefix already. */
    const int prefixed = strncmp(message, effect_error_prefix, sizeof effect_error_prefix - 1) == 0;
    fprintf(stderr, "%s%s\n", prefixed ? "" : effect_error_prefix, message);
    atomic_fetch_add(&library_errors, 1);
}

static void on_log_record(int severity, const char* tag, const char* text, void* user_data)
{
    (void)severity;
    (void)tag;
    (void)user_data;
    fprintf(stderr, "%s\n", text);
}

/* Prints and frees the error a call stored; 1 when there was one. */
static int failed(zvl_error** error, const char* what)
{
    if (*error == NULL)
        return 0;
    fprintf(stderr, "%s: %s (%s)\n", what, zvl_error_get_message(*error), zvl_error_get_type(*error));
    zvl_error_destroy(*error);
    *error = NULL;
    return 1;
}

static void usage(void)
{
    fprintf(stderr, "usage: zvl_example --resources <dir> [--effect <folder>] --out <dir> <image>...\n");
}

static int parse_options(int argc, char** argv, struct options* o)
{
    memset(o, 0, sizeof *o);
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        const char** slot = NULL;
        if (strcmp(a, "--resources") == 0)
            slot = &o->resources;
        else if (strcmp(a, "--effect") == 0)
            slot = &o->effect;
        else if (strcmp(a, "--out") == 0)
            slot = &o->out;
        else if (strcmp(a, "--") == 0) {
            ++i;
            break;
        } else if (strncmp(a, "--", 2) == 0) {
            fprintf(stderr, "unknown option %s\n", a);
            return 0;
        } else
            break;
        if (i + 1 >= argc) {
            fprintf(stderr, "%s needs a value\n", a);
            return 0;
        }
        *slot = argv[++i];
    }
    o->images = argv + i;
    o->image_count = argc - i;
    if (o->resources == NULL || o->out == NULL || o->image_count == 0) {
        usage();
        return 0;
    }
    return 1;
}

/* Makes the folder and any missing parent, as mkdir -p; 0 with errno set
 * when it cannot, or when the path names something that is not a folder. */
static int make_folders(const char* path)
{
    size_t length = strlen(path);
    char* prefix = malloc(length + 1);
    if (prefix == NULL)
        return 0;
    memcpy(prefix, path, length + 1);
    int made = 1;
    for (size_t i = 1; i <= length && made; ++i) {
        if (prefix[i] != '/' && prefix[i] != '\0')
            continue;
        const char kept = prefix[i];
        prefix[i] = '\0';
        if (mkdir(prefix, 0777) != 0 && errno != EEXIST)
            made = 0;
        prefix[i] = kept;
    }
    free(prefix);
    struct stat status;
    if (made && stat(path, &status) != 0)
        return 0;
    if (made && !S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    return made;
}

static int make_context(struct egl* e)
{
    e->display = EGL_NO_DISPLAY;
    e->context = EGL_NO_CONTEXT;
    e->surface = EGL_NO_SURFACE;
    e->display = zvl_host_surfaceless_display();
    if (e->display == EGL_NO_DISPLAY || !eglInitialize(e->display, NULL, NULL)) {
        fprintf(stderr, "no surfaceless EGL display (EGL error 0x%x)\n", (unsigned)eglGetError());
        return 0;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fprintf(stderr, "eglBindAPI(EGL_OPENGL_API) failed\n");
        return 0;
    }
    e->context = zvl_host_core_context(e->display);
    if (e->context == EGL_NO_CONTEXT || !eglMakeCurrent(e->display, EGL_NO_SURFACE, EGL_NO_SURFACE, e->context)) {
        fprintf(stderr, "no OpenGL 4.1 core context (EGL error 0x%x)\n", (unsigned)eglGetError());
        return 0;
    }
    return 1;
}

static void destroy_context(struct egl* e)
{
    if (e->display == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(e->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (e->context != EGL_NO_CONTEXT)
        eglDestroyContext(e->display, e->context);
    eglTerminate(e->display);
}

#define LOOK_UP(field, type, name)                                                                                     \
    do {                                                                                                               \
        g->field = (type)eglGetProcAddress(name);                                                                      \
        if (g->field == NULL) {                                                                                        \
            fprintf(stderr, "OpenGL function %s is missing\n", name);                                                  \
            return 0;                                                                                                  \
        }                                                                                                              \
    } while (0)

static int load_gl(struct gl* g)
{
    LOOK_UP(gen_framebuffers, PFNGLGENFRAMEBUFFERSPROC, "glGenFramebuffers");
    LOOK_UP(delete_framebuffers, PFNGLDELETEFRAMEBUFFERSPROC, "glDeleteFramebuffers");
    LOOK_UP(bind_framebuffer, PFNGLBINDFRAMEBUFFERPROC, "glBindFramebuffer");
    LOOK_UP(gen_renderbuffers, PFNGLGENRENDERBUFFERSPROC, "glGenRenderbuffers");
    LOOK_UP(delete_renderbuffers, PFNGLDELETERENDERBUFFERSPROC, "glDeleteRenderbuffers");
    LOOK_UP(bind_renderbuffer, PFNGLBINDRENDERBUFFERPROC, "glBindRenderbuffer");
    LOOK_UP(renderbuffer_storage, PFNGLRENDERBUFFERSTORAGEPROC, "glRenderbufferStorage");
    LOOK_UP(framebuffer_renderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC, "glFramebufferRenderbuffer");
    LOOK_UP(check_framebuffer_status, PFNGLCHECKFRAMEBUFFERSTATUSPROC, "glCheckFramebufferStatus");
    LOOK_UP(viewport, PFNGLVIEWPORTPROC, "glViewport");
    LOOK_UP(pixel_store, PFNGLPIXELSTOREIPROC, "glPixelStorei");
    LOOK_UP(read_pixels, PFNGLREADPIXELSPROC, "glReadPixels");
    return 1;
}

static void release_target(const struct gl* g, struct target* t)
{
    if (t->framebuffer != 0) {
        g->bind_framebuffer(GL_FRAMEBUFFER, 0);
        g->delete_framebuffers(1, &t->framebuffer);
        g->delete_renderbuffers(1, &t->colour);
    }
    memset(t, 0, sizeof *t);
}

/* The stand-in for a window: an RGBA8 framebuffer, left bound. */
static int make_target(const struct gl* g, struct target* t, int width, int height)
{
    release_target(g, t);
    g->gen_renderbuffers(1, &t->colour);
    g->bind_renderbuffer(GL_RENDERBUFFER, t->colour);
    g->renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    g->gen_framebuffers(1, &t->framebuffer);
    g->bind_framebuffer(GL_FRAMEBUFFER, t->framebuffer);
    g->framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->colour);
    if (g->check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        fprintf(stderr, "framebuffer of %dx%d is incomplete\n", width, height);
        return 0;
    }
    g->viewport(0, 0, width, height);
    t->width = width;
    t->height = height;
    return 1;
}

/* ---- pictures ----------------------------------------------------------- */

/* A decoded picture: RGBA rows, top row first. */
struct picture {
    unsigned char* rgba;
    int width;
    int height;
    /* Whether the file had alpha (or a transparent colour): an output
     * without alpha is written for an input without it. */
    int has_alpha;
    /* Why decoding failed, when rgba is NULL (without the file's name). */
    char error[256];
};

static void free_picture(struct picture* p)
{
    free(p->rgba);
    p->rgba = NULL;
}

/* A picture-sized buffer kept for the next picture of the same size. A
 * fresh buffer of a camera picture's size is fresh pages, whose first
 * touch costs more than decoding or reading back into pages touched
 * before; buffers are handed on to later pictures of the same size. */
struct spare {
    unsigned char* bytes;
    size_t size;
};

/* The spare when it has `size` bytes, else a new buffer (NULL when out of
 * memory); the caller owns it. */
static unsigned char* take_spare(struct spare* s, size_t size)
{
    unsigned char* bytes = s->bytes;
    if (bytes == NULL || s->size != size) {
        free(bytes);
        bytes = malloc(size);
    }
    s->bytes = NULL;
    s->size = 0;
    return bytes;
}

/* Keeps `bytes` (owned from now on) as the spare, freeing the one before. */
static void keep_spare(struct spare* s, unsigned char* bytes, size_t size)
{
    free(s->bytes);
    s->bytes = bytes;
    s->size = bytes != NULL ? size : 0;
}

static size_t picture_size(const struct picture* p) { return (size_t)p->width * (size_t)p->height * 4; }

/* libpng reports errors through these; the read or write is abandoned. */
struct png_failure {
    jmp_buf jump;
    char* text;
    size_t size;
};

static void on_png_error(png_structp png, png_const_charp message)
{
    struct png_failure* failure = png_get_error_ptr(png);
    snprintf(failure->text, failure->size, "%s", message);
    longjmp(failure->jump, 1);
}

static void on_png_warning(png_structp png, png_const_charp message)
{
    (void)png;
    (void)message;
}

/* Reads a PNG file as 8-bit RGBA, with the same conversions as stb_image:
 * palettes and grey expanded, 16-bit samples cut to their high byte, alpha
 * opaque where the file has none. The pixels go into the spare when it has
 * their size. */
static int read_png(FILE* file, struct picture* p, struct spare* reuse)
{
    struct png_failure failure;
    failure.text = p->error;
    failure.size = sizeof p->error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    /* Written only before the jump target is armed or after it returns. */
    png_bytep* volatile rows = NULL;
    if (info == NULL) {
        snprintf(p->error, sizeof p->error, "out of memory");
        png_destroy_read_struct(&png, NULL, NULL);
        return 0;
    }
    if (setjmp(failure.jump)) {
        free(rows);
        free_picture(p);
        png_destroy_read_struct(&png, &info, NULL);
        return 0;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int color_type = png_get_color_type(png, info);
    p->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row = (size_t)width * 4;
    /* libpng refuses sizes past its own limits (a million pixels a side),
     * so these products do not overflow. */
    if (png_get_rowbytes(png, info) != row || width > INT_MAX / 4 || height > INT_MAX)
        png_error(png, "unexpected row layout");
    p->rgba = take_spare(reuse, row * height);
    rows = malloc(sizeof *rows * height);
    if (p->rgba == NULL || rows == NULL)
        png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = p->rgba + row * y;
    png_read_image(png, rows);
    png_read_end(png, NULL);
    free(rows);
    png_destroy_read_struct(&png, &info, NULL);
    p->width = (int)width;
    p->height = (int)height;
    return 1;
}

/* Decodes any picture file into `p`, into the spare buffer where it fits;
 * 0 with p->error (the reason) set on failure. */
static int decode_picture(const char* path, struct picture* p, struct spare* reuse)
{
    memset(p, 0, sizeof *p);
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        snprintf(p->error, sizeof p->error, "cannot open the file");
        return 0;
    }
    unsigned char signature[8];
    const int is_png = fread(signature, 1, sizeof signature, file) == sizeof signature &&
                       png_sig_cmp(signature, 0, sizeof signature) == 0;
    rewind(file);
    int ok = 0;
    if (is_png) {
        ok = read_png(file, p, reuse);
    } else {
        int channels = 0;
        p->rgba = stbi_load_from_file(file, &p->width, &p->height, &channels, 4);
        ok = p->rgba != NULL;
        if (ok)
            p->has_alpha = channels == 2 || channels == 4;
        else
            snprintf(p->error, sizeof p->error, "%s", stbi_failure_reason());
    }
    fclose(file);
    return ok;
}

/* A PNG file being made in memory; its buffer is kept for the next one. */
struct png_bytes {
    unsigned char* bytes;
    size_t size;
    size_t capacity;
};

static void append_png_bytes(png_structp png, png_bytep data, size_t length)
{
    struct png_bytes* out = png_get_io_ptr(png);
    if (length > out->capacity - out->size) {
        size_t capacity = out->capacity != 0 ? out->capacity : 1 << 20;
        while (length > capacity - out->size) {
            if (capacity > SIZE_MAX / 2)
                png_error(png, "out of memory");
            capacity *= 2;
        }
        unsigned char* bytes = realloc(out->bytes, capacity);
        if (bytes == NULL)
            png_error(png, "out of memory");
        out->bytes = bytes;
        out->capacity = capacity;
    }
    memcpy(out->bytes + out->size, data, length);
    out->size += length;
}

static void flush_png_bytes(png_structp png) { (void)png; }

/* Encodes RGBA rows given bottom row first (as OpenGL reads them) as a PNG
 * file in memory, top row first, dropping alpha unless `keep_alpha`; 0 with
 * `reason` set on failure. */
static int encode_png(struct png_bytes* out, const unsigned char* rgba, int width, int height, int keep_alpha,
                      char* reason, size_t reason_size)
{
    out->size = 0;
    /* volatile: read after a jump back to the target. */
    volatile int encoded = 0;
    struct png_failure failure;
    failure.text = reason;
    failure.size = reason_size;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    if (info == NULL)
        snprintf(reason, reason_size, "out of memory");
    else if (setjmp(failure.jump) == 0) {
        png_set_write_fn(png, out, append_png_bytes, flush_png_bytes);
        /* Measured on camera-sized pictures: level 1 with run-length
         * matching and the "sub" filter writes fastest, and smaller than
         * stb's output. */
        png_set_compression_level(png, 1);
        png_set_compression_strategy(png, Z_RLE);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                     keep_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png, info);
        if (!keep_alpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        const size_t row = (size_t)width * 4;
        for (int y = height - 1; y >= 0; --y)
            png_write_row(png, rgba + row * (size_t)y);
        png_write_end(png, info);
        encoded = 1;
    }
    png_destroy_write_struct(&png, &info);
    return encoded;
}

/* Writes the bytes to `path`; 0 on failure, with the reason printed. */
static int write_file(const char* path, const struct png_bytes* png, const char* reason)
{
    FILE* file = reason[0] == '\0' ? fopen(path, "wb") : NULL;
    int written = file != NULL && fwrite(png->bytes, 1, png->size, file) == png->size;
    if (file != NULL && fclose(file) != 0)
        written = 0;
    if (!written) {
        fprintf(stderr, "%s: cannot write the picture%s%s%s\n", path, reason[0] ? " (" : "", reason,
                reason[0] ? ")" : "");
        if (file != NULL)
            remove(path);
    }
    return written;
}

/* The next pictures, decoded on threads of their own while the library
 * draws the current one. The thread touches nothing but the file, `reuse`
 * and `result`. */
struct decode_ahead {
    pthread_t thread;
    int started;
    const char* path; /* NULL: no picture under way */
    struct spare reuse;
    struct picture result;
};

static void* decode_main(void* arg)
{
    struct decode_ahead* d = arg;
    decode_picture(d->path, &d->result, &d->reuse);
    return NULL;
}

/* Starts decoding `path`, into `reuse` (taken, left empty) where it fits;
 * decodes at once when no thread can be made. */
static void start_decode(struct decode_ahead* d, const char* path, struct spare* reuse)
{
    memset(d, 0, sizeof *d);
    d->path = path;
    if (reuse != NULL) {
        d->reuse = *reuse;
        memset(reuse, 0, sizeof *reuse);
    }
    d->started = pthread_create(&d->thread, NULL, decode_main, d) == 0;
    if (!d->started)
        decode_main(d);
}

/* Waits for the picture; it is the caller's from then on. */
static struct picture finish_decode(struct decode_ahead* d)
{
    if (d->started)
        pthread_join(d->thread, NULL);
    d->started = 0;
    d->path = NULL;
    /* A spare the picture did not fit. */
    free(d->reuse.bytes);
    memset(&d->reuse, 0, sizeof d->reuse);
    return d->result;
}

/* Waits for every picture under way and drops it. */
static void abandon_decodes(struct decode_ahead* decodes, int count)
{
    for (int i = 0; i < count; ++i)
        if (decodes[i].path != NULL) {
            struct picture unused = finish_decode(&decodes[i]);
            free_picture(&unused);
        }
}

/* Files are written in input order, each once the one before it is on
 * disk, and none after one that could not be written; encoding runs ahead
 * on several threads. */
struct write_order {
    pthread_mutex_t lock;
    pthread_cond_t turn;
    int next;   /* the picture whose file is written next */
    int failed; /* a file could not be written */
};

static int write_failed(struct write_order* order)
{
    pthread_mutex_lock(&order->lock);
    const int failed = order->failed;
    pthread_mutex_unlock(&order->lock);
    return failed;
}

/* A picture drawn, encoded and written on a thread of its own while the
 * library draws the next ones. The thread touches nothing but the file, the
 * order and the fields below, which it owns until it is joined; the PNG
 * buffer stays for the next picture this slot takes, the pixel buffer then
 * goes on to a picture still to be decoded. */
struct write_behind {
    pthread_t thread;
    int started;
    int busy;
    int index; /* in input order */
    char* path;
    unsigned char* rgba; /* bottom row first, as OpenGL reads it */
    size_t rgba_size;
    int width;
    int height;
    int keep_alpha;
    struct png_bytes png;
    struct write_order* order;
};

static void* write_main(void* arg)
{
    struct write_behind* w = arg;
    char reason[256] = "";
    if (!encode_png(&w->png, w->rgba, w->width, w->height, w->keep_alpha, reason, sizeof reason) && reason[0] == '\0')
        snprintf(reason, sizeof reason, "cannot encode");
    struct write_order* order = w->order;
    pthread_mutex_lock(&order->lock);
    while (order->next != w->index && !order->failed)
        pthread_cond_wait(&order->turn, &order->lock);
    /* The file is written under the lock: the next one waits for it anyway. */
    if (!order->failed) {
        if (write_file(w->path, &w->png, reason))
            ++order->next;
        else
            order->failed = 1;
    }
    pthread_cond_broadcast(&order->turn);
    pthread_mutex_unlock(&order->lock);
    return NULL;
}

/* Starts encoding and writing the slot's pixels; takes `path`. Works at once
 * when no thread can be made. */
static void start_write(struct write_behind* w, int index, char* path, int width, int height, int keep_alpha)
{
    w->index = index;
    w->path = path;
    w->width = width;
    w->height = height;
    w->keep_alpha = keep_alpha;
    w->busy = 1;
    w->started = pthread_create(&w->thread, NULL, write_main, w) == 0;
    if (!w->started)
        write_main(w);
}

/* Waits for the slot's picture, if any. */
static void finish_write(struct write_behind* w)
{
    if (!w->busy)
        return;
    if (w->started)
        pthread_join(w->thread, NULL);
    free(w->path);
    w->path = NULL;
    w->started = 0;
    w->busy = 0;
}

/* Waits for every picture under way, in input order; 1 when all were
 * written. */
static int finish_writes(struct write_behind* writes, int count, struct write_order* order)
{
    for (int i = 0; i < count; ++i)
        finish_write(&writes[i]);
    return !write_failed(order);
}

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* "<out>/<file name without extension>.png"; NULL when it does not fit. */
static char* output_path(const char* out, const char* image)
{
    const char* name = strrchr(image, '/');
    name = name != NULL ? name + 1 : image;
    size_t length = strlen(name);
    const char* dot = strrchr(name, '.');
    if (dot != NULL && dot != name)
        length = (size_t)(dot - name);
    size_t size = strlen(out) + 1 + length + sizeof ".png";
    char* path = malloc(size);
    if (path != NULL)
        snprintf(path, size, "%s/%.*s.png", out, (int)length, name);
    return path;
}

struct session {
    struct gl gl;
    struct target target;
    zvl_effect_player* player;
    zvl_effect_manager* manager;
    uint64_t error_listener;
    int64_t pushed;
    /* Pictures drawn and still being written: picture i in slot i % workers. */
    struct write_behind writes[max_workers];
    struct write_order order;
    /* The pictures after the current one, being decoded: picture i in slot
     * i % (workers + 1). */
    struct decode_ahead decodes[max_workers + 1];
    int workers;
};

/* Pushes the pixels as the next camera frame; its number, or 0 on an error. */
static int64_t push_camera_frame(struct session* s, zvl_image_format_t format, const unsigned char* pixels)
{
    zvl_error* error = NULL;
    zvl_full_image* frame =
        zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels, (int32_t)format.width * 4, &error);
    if (failed(&error, "zvl_full_image_from_bpc8_img"))
        return 0;
    zvl_effect_player_push_frame(s->player, frame, &error);
    zvl_full_image_release(frame);
    if (failed(&error, "zvl_effect_player_push_frame"))
        return 0;
    return ++s->pushed;
}

/* Shows one image until a frame of it is drawn and writes the result. The
 * picture's pixel buffer takes the result and goes to a writer; `freed`
 * receives the writer's buffer from `workers` pictures before (empty at
 * first), for a later decode.
 *
 * The player draws only frames the recognizer has finished (render
 * consistency mode 0); with the future filter off (see
 * recognize_frames_alone) the recognizer hands each frame out as soon as it
 * is done, so one push and one draw make a picture. Every frame pushed is
 * drawn in turn, so the host pushes again only when a camera period passes
 * without this picture on screen (a frame the recognizer dropped): each
 * repeat costs the next picture a draw of this one. */
static int process_image(struct session* s, const struct options* o, int index, struct picture* picture,
                         struct spare* freed)
{
    const char* image_path = o->images[index];
    zvl_error* error = NULL;
    const int width = picture->width, height = picture->height;
    const unsigned char* pixels = picture->rgba;
    if (width != s->target.width || height != s->target.height) {
        if (!make_target(&s->gl, &s->target, width, height))
            return exit_host_failure;
        zvl_effect_player_surface_changed(s->player, width, height, &error);
        if (!failed(&error, "zvl_effect_player_surface_changed"))
            zvl_effect_manager_set_effect_size(s->manager, width, height, &error);
        if (failed(&error, "zvl_effect_manager_set_effect_size"))
            return exit_library_error;
    }

    const zvl_image_format_t format = {(uint32_t)width, (uint32_t)height, zvl_camera_orientation_deg_0, false, 0};
    /* Frames from this number on show this image. */
    const int64_t first = push_camera_frame(s, format, pixels);
    if (first == 0)
        return exit_library_error;

    double pushed_at = now_seconds();
    const double deadline = pushed_at + draw_timeout_seconds;
    int status = 0;
    for (;;) {
        s->gl.bind_framebuffer(GL_FRAMEBUFFER, s->target.framebuffer);
        int64_t drawn = zvl_effect_player_draw(s->player, &error);
        if (failed(&error, "zvl_effect_player_draw") || atomic_load(&library_errors) != 0) {
            status = exit_library_error;
            break;
        }
        if (drawn >= first)
            break;
        const double now = now_seconds();
        if (now > deadline) {
            fprintf(stderr, "%s: frame %lld was not drawn within %.0f s\n", image_path, (long long)first,
                    draw_timeout_seconds);
            status = exit_host_failure;
            break;
        }
        if (now - pushed_at >= camera_frame_seconds) {
            if (push_camera_frame(s, format, pixels) == 0) {
                status = exit_library_error;
                break;
            }
            pushed_at = now;
        }
        /* An older frame drawn may have a newer one right behind it. */
        if (drawn < 0) {
            const struct timespec pause = {0, 1000000};
            nanosleep(&pause, NULL);
        }
    }
    if (status != 0)
        return status;

    /* The slot's picture from `workers` pictures ago must be on its way to
     * disk (or have failed) before its buffers take this one. */
    struct write_behind* slot = &s->writes[index % s->workers];
    finish_write(slot);
    if (write_failed(&s->order))
        return exit_host_failure;
    char* path = output_path(o->out, image_path);
    if (path == NULL)
        return exit_host_failure;
    /* The picture is read back into its own buffer: the library copied the
     * pixels when they were pushed, and the buffer's pages have been
     * touched by decoding, where a fresh buffer's first touch would cost
     * this thread more than the read-back. */
    keep_spare(freed, slot->rgba, slot->rgba_size);
    slot->rgba = picture->rgba;
    slot->rgba_size = picture_size(picture);
    picture->rgba = NULL;
    s->gl.bind_framebuffer(GL_FRAMEBUFFER, s->target.framebuffer);
    s->gl.pixel_store(GL_PACK_ALIGNMENT, 1);
    s->gl.read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, slot->rgba);
    /* OpenGL reads the bottom row first. An input without alpha gives an
     * output without alpha. */
    start_write(slot, index, path, width, height, picture->has_alpha);
    return 0;
}

/* Still pictures have no future. The recognizer's future filter, on by
 * default for a camera, holds each frame back until the next one arrives
 * and smooths its results with that frame's: each picture would need a
 * second push, the next picture's first frame would hand out that repeat
 * to be drawn before it, and a picture pushed only once would be smoothed
 * with the next picture. A processor without the filter, attached before
 * anything is pushed, has the recognizer hand every frame out alone. The
 * player keeps its own asynchronous recognizer mode; frames still go
 * through zvl_effect_player_push_frame. 1 on success. */
static int recognize_frames_alone(zvl_effect_player* player)
{
    enum { realtime_asynchronous = 2 };
    zvl_error* error = NULL;
    zvl_processor_configuration* configuration = zvl_processor_configuration_create(&error);
    if (failed(&error, "zvl_processor_configuration_create"))
        return 0;
    int attached = 0;
    zvl_processor_configuration_set_use_future_filter(configuration, false, &error);
    if (!failed(&error, "zvl_processor_configuration_set_use_future_filter")) {
        zvl_frame_processor* processor =
            zvl_frame_processor_create_realtime_processor(realtime_asynchronous, configuration, &error);
        if (!failed(&error, "zvl_frame_processor_create_realtime_processor")) {
            /* The player keeps a share of its own. */
            zvl_effect_player_set_frame_processor(player, processor, &error);
            attached = !failed(&error, "zvl_effect_player_set_frame_processor");
            zvl_frame_processor_destroy(processor);
        }
    }
    zvl_processor_configuration_destroy(configuration);
    return attached;
}

/* Draws every picture; `current` holds the first one, decoded, and on
 * return whatever picture is still held, which the caller frees. */
static int run(const struct options* o, struct session* s, struct picture* current)
{
    zvl_error* error = NULL;
    const int width = current->width, height = current->height;
    if (!load_gl(&s->gl) || !make_target(&s->gl, &s->target, width, height))
        return exit_host_failure;

    zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, &error);
    if (failed(&error, "zvl_effect_player_set_render_backend"))
        return exit_library_error;
    zvl_effect_player_load_gl_functions(&error);
    if (failed(&error, "zvl_effect_player_load_gl_functions"))
        return exit_library_error;

    zvl_effect_player_configuration_t cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.fx_width = width;
    cfg.fx_height = height;
    cfg.audio_off = true;
    s->player = zvl_effect_player_create(&cfg, &error);
    if (failed(&error, "zvl_effect_player_create"))
        return exit_library_error;
    if (!recognize_frames_alone(s->player))
        return exit_library_error;
    s->manager = zvl_effect_player_get_effect_manager(s->player, &error);
    if (failed(&error, "zvl_effect_player_get_effect_manager"))
        return exit_library_error;
    s->error_listener = zvl_effect_manager_add_error_listener(s->manager, on_effect_error, NULL, &error);
    if (failed(&error, "zvl_effect_manager_add_error_listener"))
        return exit_library_error;
    zvl_effect_player_surface_created(s->player, width, height, &error);
    if (failed(&error, "zvl_effect_player_surface_created"))
        return exit_library_error;

    /* A folder that exists here is handed over as an absolute path; anything
     * else goes as written and is looked up in the resource folders. */
    char absolute[PATH_MAX];
    const char* effect = "";
    if (o->effect != NULL)
        effect = realpath(o->effect, absolute) != NULL ? absolute : o->effect;
    zvl_effect_manager_load_effect(s->manager, effect, &error);
    if (failed(&error, "Effect loading error. zvl_effect_manager_load_effect"))
        return exit_library_error;
    if (atomic_load(&library_errors) != 0)
        return exit_library_error;

    const int decode_slots = s->workers + 1;
    for (int i = 0; i < o->image_count; ++i) {
        /* A buffer a writer is done with takes the picture `decode_slots`
         * further on, in the slot this one came from. */
        struct spare reuse = {NULL, 0};
        const int status = process_image(s, o, i, current, &reuse);
        if (status != 0) {
            keep_spare(&reuse, NULL, 0);
            return status;
        }
        if (i + decode_slots < o->image_count)
            start_decode(&s->decodes[i % decode_slots], o->images[i + decode_slots], &reuse);
        keep_spare(&reuse, NULL, 0);
        if (i + 1 < o->image_count) {
            *current = finish_decode(&s->decodes[(i + 1) % decode_slots]);
            if (current->rgba == NULL) {
                fprintf(stderr, "%s: %s\n", o->images[i + 1], current->error);
                return exit_host_failure;
            }
        }
    }
    return 0;
}

/* How many pictures decode, and how many encode, at once: PNG work takes
 * several times a frame's drawing, and the library and the renderer want
 * cores of their own. */
static int worker_count(void)
{
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const long workers = (cores - 1) / 2;
    return workers < 1 ? 1 : workers > max_workers ? max_workers : (int)workers;
}

/* Starts the library and draws every picture; the decodes under way are
 * started. */
static int start_and_run(const struct options* o, struct session* s, struct egl* e, zvl_utility_manager** utility)
{
    if (!make_context(e))
        return exit_host_failure;

    /* The library takes resource folders as absolute paths. */
    char resources[PATH_MAX];
    if (realpath(o->resources, resources) == NULL) {
        fprintf(stderr, "%s: no such folder\n", o->resources);
        return exit_host_failure;
    }
    zvl_error* error = NULL;
    const char* resource_paths[] = {resources, NULL};
    *utility = zvl_utility_manager_init(resource_paths, &error);
    if (failed(&error, "zvl_utility_manager_init"))
        return exit_library_error;
    /* Warnings and errors of the library go to standard error. */
    zvl_utility_manager_set_log_record_callback(*utility, on_log_record, 2, NULL, &error);
    failed(&error, "zvl_utility_manager_set_log_record_callback");

    struct picture first = finish_decode(&s->decodes[0]);
    int status = exit_host_failure;
    if (first.rgba == NULL)
        fprintf(stderr, "%s: %s\n", o->images[0], first.error);
    else
        status = run(o, s, &first);
    free_picture(&first);
    return status;
}

int main(int argc, char** argv)
{
    struct options o;
    if (!parse_options(argc, argv, &o))
        return exit_host_failure;
    if (!make_folders(o.out)) {
        fprintf(stderr, "%s: cannot create the folder (%s)\n", o.out, strerror(errno));
        return exit_host_failure;
    }

    struct session s;
    memset(&s, 0, sizeof s);
    s.workers = worker_count();
    pthread_mutex_init(&s.order.lock, NULL);
    pthread_cond_init(&s.order.turn, NULL);
    for (int i = 0; i < s.workers; ++i)
        s.writes[i].order = &s.order;
    /* The first pictures decode while the context and the library start. */
    for (int i = 0; i <= s.workers && i < o.image_count; ++i)
        start_decode(&s.decodes[i], o.images[i], NULL);

    struct egl e;
    zvl_utility_manager* utility = NULL;
    int status = start_and_run(&o, &s, &e, &utility);

    /* The library and the context go while the last pictures are still
     * being encoded and written: those threads touch only the host's own
     * buffers and files. */
    if (s.player != NULL) {
        zvl_effect_player_surface_destroyed(s.player, NULL);
        if (s.error_listener != 0)
            zvl_effect_manager_remove_error_listener(s.manager, s.error_listener, NULL);
        zvl_effect_player_destroy(s.player);
    }
    if (s.gl.bind_framebuffer != NULL)
        release_target(&s.gl, &s.target);
    if (utility != NULL)
        zvl_utility_manager_release(utility);
    destroy_context(&e);

    abandon_decodes(s.decodes, s.workers + 1);
    /* Pictures drawn before a failure are still written, in order. */
    if (!finish_writes(s.writes, s.workers, &s.order) && status == 0)
        status = exit_host_failure;
    for (int i = 0; i < s.workers; ++i) {
        free(s.writes[i].rgba);
        free(s.writes[i].png.bytes);
    }
    pthread_cond_destroy(&s.order.turn);
    pthread_mutex_destroy(&s.order.lock);
    return status;
}
