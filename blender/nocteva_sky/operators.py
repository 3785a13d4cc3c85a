"""The add-on's two operators. Run from a script (or in the background) they
work to the end and return; run from the interface they read Blender's data at
once, then render on a worker thread (nocteva releases Python's lock while it
renders) while a timer reports progress in the status bar, so the interface
stays live, and Esc cancels between frames."""
import threading

import bpy

from . import plate, world


def _failure(op, e):
    op.report({"ERROR"}, str(e))
    return {"CANCELLED"}


class _Background:
    """Runs `steps` (callables) on a thread, one after another; the modal
    operator polls it."""

    def __init__(self, steps):
        self.steps, self.done, self.results = steps, 0, []
        self.error, self.cancelled = None, False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            for step in self.steps:
                if self.cancelled:
                    return
                self.results.append(step())
                self.done += 1
        except Exception as e:  # reported on the main thread
            self.error = e

    @property
    def finished(self):
        return not self.thread.is_alive()


class _ModalJob:
    """The interface side of a background job: a timer, the status bar text
    and the window manager's progress."""
    label = ""

    def start(self, context, steps):
        self._job = _Background(steps)
        wm = context.window_manager
        self._timer = wm.event_timer_add(0.2, window=context.window)
        wm.progress_begin(0, max(1, len(steps)))
        wm.modal_handler_add(self)
        self._status(context)
        return {"RUNNING_MODAL"}

    def _status(self, context):
        text = f"{self.label}: {self._job.done} of {len(self._job.steps)} (Esc to cancel)"
        if context.workspace:
            context.workspace.status_text_set(text)
        context.window_manager.progress_update(self._job.done)

    def _stop(self, context):
        wm = context.window_manager
        wm.event_timer_remove(self._timer)
        wm.progress_end()
        if context.workspace:
            context.workspace.status_text_set(None)

    def modal(self, context, event):
        if event.type == "ESC":
            self._job.cancelled = True
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        self._status(context)
        if not self._job.finished:
            return {"RUNNING_MODAL"}
        self._stop(context)
        if self._job.error is not None:
            return _failure(self, self._job.error)
        if self._job.cancelled:
            self.report({"WARNING"}, f"{self.label}: cancelled")
            return {"CANCELLED"}
        self.finish(context, self._job.results)
        return {"FINISHED"}


class NOCTEVA_OT_build_world(_ModalJob, bpy.types.Operator):
    """Render the sky of the star database as a lat-long map (or reuse the map
    of the same settings) and make it the scene's world"""
    bl_idname = "nocteva.build_world"
    bl_label = "Build Sky World"
    label = "Nocteva sky map"

    def _prepare(self, context):
        self._map, cached = world.prepare(context.scene)
        return cached

    def execute(self, context):
        try:
            if not self._prepare(context):
                world.make_map(self._map)
        except Exception as e:
            return _failure(self, e)
        self.finish(context, [self._map["output"]])
        return {"FINISHED"}

    def invoke(self, context, event):
        try:
            cached = self._prepare(context)
        except Exception as e:
            return _failure(self, e)
        if cached:
            self.finish(context, [self._map["output"]])
            return {"FINISHED"}
        job = self._map
        return self.start(context, [lambda: world.make_map(job)])

    def finish(self, context, results):
        world.build_world(context.scene, results[-1])
        self.report({"INFO"}, "Sky world from " + results[-1])


class NOCTEVA_OT_render_plate(_ModalJob, bpy.types.Operator):
    """Render the scene camera's star plate over the frame range with the
    node's renderer and load it into the compositor or the camera's background"""
    bl_idname = "nocteva.render_plate"
    bl_label = "Render Star Plate"
    label = "Nocteva star plate"

    def _prepare(self, context):
        self._jobs, warnings = plate.prepare(context.scene)
        for w in warnings:
            self.report({"WARNING"}, w)

    def execute(self, context):
        try:
            self._prepare(context)
            paths = [plate.render_frame(j) for j in self._jobs]
        except Exception as e:
            return _failure(self, e)
        self.finish(context, paths)
        return {"FINISHED"}

    def invoke(self, context, event):
        try:
            steps = self.background_steps(context)
        except Exception as e:
            return _failure(self, e)
        return self.start(context, steps)

    def background_steps(self, context):
        """The frames' renders, each a call a worker thread can make."""
        self._prepare(context)
        return [(lambda j=j: plate.render_frame(j)) for j in self._jobs]

    def finish(self, context, results):
        plate.load(context.scene, results[0], context.scene.nocteva_plate.load_into)
        self.report({"INFO"}, f"Star plate: {len(results)} frames in "
                    + results[0].rsplit("/", 1)[0])


_classes = (NOCTEVA_OT_build_world, NOCTEVA_OT_render_plate)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)


def unregister():
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
