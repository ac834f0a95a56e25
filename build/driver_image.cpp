// The driver image is the objects of the subsystems linked together; this unit only
// names the image for tools that read it.
extern "C" {
extern const char ifx_driver_image_id[];
[[gnu::used]] const char ifx_driver_image_id[] =
#if IFX_WIDE
    "ifxdrvw";
#else
    "ifxdrv";
#endif
}
