// The offscreen contexts' framebuffer object: its functions looked up, made, bound and deleted in one place.
#include "app/framebuffer.h"

#include <initializer_list>

#include "scene/glApi.h"

#include <GL/glext.h>

namespace {

struct FramebufferApi {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
};

template <typename Function>
bool find(GlProcLookup lookUp, Function* function, const char* name)
{
    *function = reinterpret_cast<Function>(lookUp(name));
    return *function != nullptr;
}

bool lookUpFramebufferApi(GlProcLookup lookUp, FramebufferApi& api)
{
    return find(lookUp, &api.genFramebuffers, "glGenFramebuffers") &&
           find(lookUp, &api.deleteFramebuffers, "glDeleteFramebuffers") &&
           find(lookUp, &api.bindFramebuffer, "glBindFramebuffer") &&
           find(lookUp, &api.genRenderbuffers, "glGenRenderbuffers") &&
           find(lookUp, &api.deleteRenderbuffers, "glDeleteRenderbuffers") &&
           find(lookUp, &api.bindRenderbuffer, "glBindRenderbuffer") &&
           find(lookUp, &api.renderbufferStorage, "glRenderbufferStorage") &&
           find(lookUp, &api.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
           find(lookUp, &api.checkFramebufferStatus, "glCheckFramebufferStatus");
}

GLuint attachRenderbuffer(const FramebufferApi& api, GLenum format, GLenum attachment, int32_t width, int32_t height)
{
    GLuint renderbuffer = 0;
    api.genRenderbuffers(1, &renderbuffer);
    api.bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    api.renderbufferStorage(GL_RENDERBUFFER, format, width, height);
    api.framebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
    return renderbuffer;
}

}  // namespace

bool haveFramebuffers(GlProcLookup lookUp)
{
    FramebufferApi api{};
    return lookUpFramebufferApi(lookUp, api);
}

unsigned openFramebuffer(GlProcLookup lookUp, int32_t width, int32_t height, FramebufferNames& names)
{
    FramebufferApi api{};
    if (!lookUpFramebufferApi(lookUp, api)) {
        return 0;
    }
    api.genFramebuffers(1, &names.framebuffer);
    api.bindFramebuffer(GL_FRAMEBUFFER, names.framebuffer);
    names.colourBuffer = attachRenderbuffer(api, GL_RGBA8, GL_COLOR_ATTACHMENT0, width, height);
    names.depthBuffer = attachRenderbuffer(api, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, width, height);
    api.bindRenderbuffer(GL_RENDERBUFFER, 0);
    return api.checkFramebufferStatus(GL_FRAMEBUFFER);
}

void closeFramebuffer(GlProcLookup lookUp, FramebufferNames& names)
{
    FramebufferApi api{};
    if (lookUpFramebufferApi(lookUp, api)) {
        api.bindFramebuffer(GL_FRAMEBUFFER, 0);
        if (names.framebuffer != 0) {
            api.deleteFramebuffers(1, &names.framebuffer);
        }
        for (const GLuint renderbuffer : {names.colourBuffer, names.depthBuffer}) {
            if (renderbuffer != 0) {
                api.deleteRenderbuffers(1, &renderbuffer);
            }
        }
    }
    names = FramebufferNames{};
}
